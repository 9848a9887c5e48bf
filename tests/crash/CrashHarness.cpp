// The archive under several programs at once, killed at random points, in
// the spirit of SQLite's own crash tests. On one archive file (the user's,
// $XDG_DATA_HOME/ztv/archive.sqlite of a private folder):
//  - the window (crash_window: the real windows offscreen, logging every
//    second, the chart's "Архив" tab open and reading after each reading);
//  - two ztv-cli writers, each against its own ztv-sim at its own address,
//    running `read`, `log` and `export` one after another;
//  - an importer: `ztv-cli archive import` of generated ZTV.txt logs, now and
//    then an `archive check` instead;
// with `kill -9` of one of them at random points (seeded; the seed is
// printed) and the killed one started again. At the end every program still
// running is killed too. Then every reading any of them reported as kept
// (the journal the archive writes after each commit, ZTV_ARCHIVE_JOURNAL)
// must be in the archive, and SQLite's integrity check must say "ok".
//
//   crash_harness [--seconds N | --minutes N] [--seed S] [--keep]
//
// Exit status 0 when nothing was lost, 1 when something was (or the run
// could not show anything: a program that never kept a reading), 2 for a bad
// command line. Every wait is bounded, every child reaped, the work folder
// removed (unless --keep).
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "SimProcess.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// ------------------------------------------------------------------ children

// Starts `argv` with the harness's environment plus `env`, its output into
// `out` and `err`. The child dies with the harness (a harness killed by
// CTest's timeout leaves no program behind).
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& out, const std::string& err) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& mine) {
      return mine.compare(0, name.size() + 1, name + "=") == 0;
    });
    if (!replaced) environment.push_back(entry);
  }
  environment.insert(environment.end(), env.begin(), env.end());
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
#ifdef __linux__
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
#endif
  const int in = open("/dev/null", O_RDONLY);
  const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (in < 0 || o < 0 || e < 0) _exit(127);
  dup2(in, 0);
  dup2(o, 1);
  dup2(e, 2);
  execve(args[0], args.data(), envp.data());
  _exit(127);
}

std::string Tail(const std::string& path, std::size_t bytes = 400) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.size() > bytes) text = "..." + text.substr(text.size() - bytes);
  return text;
}

// One program of the harness: one process at a time, started again after it
// ends or is killed.
struct Slot {
  std::string role;
  pid_t pid = -1;
  Clock::time_point started{};
  Clock::time_point deadline{};  // killed as hung after this
  Clock::time_point restartAt{};
  bool killedByUs = false;
  std::string command;  // what runs, for the record
  std::string out, err;
  int runs = 0;
  int kills = 0;
  int hung = 0;
  int failed = 0;  // ended by itself with a status other than 0
  int problemsSaid = 0;  // archive failures the program said (status line, standard error)
  int damagedSaid = 0;   // of them, or of `archive check`, those that called the archive damaged
  int chartReads = 0;    // the window: reads of its chart's archive tab that found readings
  Clock::time_point killAt = Clock::time_point::max();  // a kill planned into this run
};

// Reads what a program said of the archive: each line of its output that
// names an archive failure, and each that calls the archive damaged. A
// `list` or `check` before the first reading finds no archive: not a failure.
void CountArchiveWords(Slot& slot) {
  for (const std::string& path : {slot.out, slot.err}) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("chart: ", 0) == 0 && line.size() > 6 && line.compare(line.size() - 6, 6, "; read") == 0 &&
          line.find(", 0 logged") == std::string::npos) {
        ++slot.chartReads;
      }
      const bool failure = line.find("архив недоступен") != std::string::npos ||
                           line.find("Архив недоступен") != std::string::npos ||
                           line.find("ztv-cli: архив не ") != std::string::npos;
      if (failure && line.find("архива нет") == std::string::npos) ++slot.problemsSaid;
      if (line.find("повреждён") != std::string::npos ||
          line.find("malformed") != std::string::npos) {
        ++slot.damagedSaid;
        if (slot.damagedSaid <= 3) {
          std::printf("  %s said: %s\n", slot.role.c_str(), line.c_str());
        }
      }
    }
  }
}

// ------------------------------------------------------------------ journals

// A reading as the journal names it: address, source, stamp (ms).
using Key = std::tuple<long long, int, long long>;

std::set<Key> ReadJournal(const std::string& path) {
  std::set<Key> keys;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    long long pid = 0, address = 0, stamp = 0;
    int source = 0;
    if (!(fields >> pid >> address >> source >> stamp)) continue;
    // A current-data reading is kept to the second (the archive's key).
    if (source == 2) stamp -= ((stamp % 1000) + 1000) % 1000;
    keys.insert({address, source, stamp});
  }
  return keys;
}

std::string KeyText(const Key& k) {
  const long long a = std::get<0>(k);
  const long long ms = std::get<2>(k);
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
  return std::to_string(a >> 16) + "." + std::to_string((a >> 8) & 255) + "." +
         std::to_string(a & 255) + (std::get<1>(k) == 1 ? " bank " : " log ") + when;
}

// ------------------------------------------------------------------ the import logs

// A ZTV.txt of `lines` readings a second apart from `first` (seconds since
// 2025-01-01 00:00:00), as the window writes it in Russian formats.
void WriteImportLog(const std::string& path, long long first, int lines) {
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < lines; ++i) {
    const long long n = first + i;
    std::tm tm{};
    tm.tm_year = 125;
    tm.tm_mday = 1;
    tm.tm_sec = static_cast<int>(n);
    const std::time_t t = timegm(&tm);
    gmtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%d.%m.%Y %H:%M:%S", &tm);
    char line[96];
    std::snprintf(line, sizeof line, "%s %.2f %d %d.%dE-7\r\n", stamp, 1.0 + (n % 200) / 100.0,
                  static_cast<int>(5 + n % 20), static_cast<int>(1 + n % 9),
                  static_cast<int>(n % 10));
    out << line;
  }
}

// ------------------------------------------------------------------ the archive

struct Verdict {
  std::vector<std::string> integrity;  // integrity_check's rows
  long long total = -1;
  std::string error;
};

Verdict Examine(const std::string& path, const std::map<std::string, std::set<Key>>& kept,
                std::map<std::string, std::vector<Key>>& lost) {
  Verdict v;
  sqlite3* db = nullptr;
  // Read-write, so that a write-ahead log left by a killed writer is
  // recovered first, as the next program to open the archive would.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    v.error = db ? sqlite3_errmsg(db) : "cannot open";
    sqlite3_close(db);
    for (const auto& [role, keys] : kept) lost[role].assign(keys.begin(), keys.end());
    return v;
  }
  sqlite3_busy_timeout(db, 10000);
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK) {
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      v.integrity.push_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    }
    if (rc != SQLITE_DONE) v.integrity.push_back(sqlite3_errmsg(db));
  } else {
    v.integrity.push_back(sqlite3_errmsg(db));
  }
  sqlite3_finalize(s);
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM readings", -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW) {
    v.total = sqlite3_column_int64(s, 0);
  }
  sqlite3_finalize(s);
  s = nullptr;
  const bool prepared =
      sqlite3_prepare_v2(
          db, "SELECT count(*) FROM readings WHERE address = ?1 AND source = ?2 AND stamp = ?3",
          -1, &s, nullptr) == SQLITE_OK;
  for (const auto& [role, keys] : kept) {
    for (const Key& k : keys) {
      bool found = false;
      if (prepared) {
        sqlite3_reset(s);
        sqlite3_bind_int64(s, 1, std::get<0>(k));
        sqlite3_bind_int(s, 2, std::get<1>(k));
        sqlite3_bind_int64(s, 3, std::get<2>(k));
        found = sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int64(s, 0) > 0;
      }
      if (!found) lost[role].push_back(k);
    }
  }
  if (!prepared) v.error = sqlite3_errmsg(db);
  sqlite3_finalize(s);
  sqlite3_close(db);
  return v;
}

// How many descriptors of process `pid` name the archive's file itself (one
// per open connection).
int ArchiveDescriptors(pid_t pid, const std::string& archive) {
  int n = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code lec;
    const fs::path target = fs::read_symlink(entry.path(), lec);
    if (!lec && target == archive) ++n;
  }
  return n;
}

int Usage() {
  std::fprintf(stderr, "usage: crash_harness [--seconds N | --minutes N] [--seed S] [--keep]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 100;
  unsigned long seed = static_cast<unsigned long>(
      std::chrono::system_clock::now().time_since_epoch().count() ^ getpid());
  seed %= 1000000007UL;
  bool keep = false;
  std::string cli = ZTV_CLI_PATH;
  std::string window = CRASH_WINDOW_PATH;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--seconds" && hasValue) {
      seconds = std::atof(argv[++i]);
    } else if (a == "--minutes" && hasValue) {
      seconds = 60 * std::atof(argv[++i]);
    } else if (a == "--seed" && hasValue) {
      seed = std::strtoul(argv[++i], nullptr, 10);
    } else if (a == "--keep") {
      keep = true;
    } else {
      return Usage();
    }
  }
  if (!(seconds > 0)) return Usage();
  // Each line as it comes, into a pipe or a file too (CTest's log, a long run's).
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("crash harness: seed %lu, %.0f s (again with --seed %lu)\n", seed, seconds, seed);
  std::fflush(stdout);
  std::mt19937_64 rng(seed);
  const auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  const auto chance = [&](double p) { return uniform(0, 1) < p; };
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

  // ---- the work folder: the user's data, settings, runtime, logs, journals
  std::string work = (fs::temp_directory_path() / "ztv-crash-XXXXXX").string();
  if (!mkdtemp(work.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  for (const char* sub : {"data", "config", "runtime", "logs", "window", "cli-a", "cli-b",
                          "import", "sim-window", "sim-a", "sim-b"}) {
    fs::create_directories(work + "/" + sub);
  }
  chmod((work + "/runtime").c_str(), 0700);
  const std::string archive = work + "/data/ztv/archive.sqlite";
  const std::vector<std::string> commonEnv = {
      "XDG_DATA_HOME=" + work + "/data", "XDG_CONFIG_HOME=" + work + "/config",
      "XDG_RUNTIME_DIR=" + work + "/runtime", "QT_QPA_PLATFORM=offscreen"};
  const auto journalOf = [&](const std::string& role) { return work + "/journal-" + role + ".txt"; };

  // ---- the instruments: one simulator per writer, each at its own address
  const double simLimit = seconds + 120;
  ztv::test::SimProcess simWindow(work + "/sim-window"), simA(work + "/sim-a"),
      simB(work + "/sim-b");
  if (!simWindow.Start({"--address", "1.1.1"}, simLimit) ||
      !simA.Start({"--address", "2.2.2", "--baud", "0"}, simLimit) ||
      !simB.Start({"--address", "3.3.3", "--baud", "0"}, simLimit)) {
    std::fprintf(stderr, "crash harness: ztv-sim did not start\n");
    if (!keep) fs::remove_all(work);
    return 1;
  }

  std::vector<Slot> slots(4);
  slots[0].role = "window";
  slots[1].role = "cli-a";
  slots[2].role = "cli-b";
  slots[3].role = "import";
  long long importNext = 0;  // seconds after 2025-01-01 of the next generated line
  std::string lastImport;
  int importFiles = 0;

  const auto launch = [&](Slot& slot, Clock::time_point now) {
    std::vector<std::string> argv;
    double bound = 60;
    if (slot.role == "window") {
      argv = {window, "--port", simWindow.LinkPath(), "--address", "1.1.1", "--dir",
              work + "/window"};
      bound = 1e9;  // runs until killed
    } else if (slot.role == "import") {
      if (chance(0.2)) {
        argv = {cli, "archive", chance(0.5) ? "check" : "list", "--archive", archive};
      } else {
        if (lastImport.empty() || chance(0.75)) {
          // Only the latest log is kept for importing again (a long run
          // would fill the disk with them).
          std::error_code ec;
          if (!lastImport.empty()) fs::remove(lastImport, ec);
          lastImport = work + "/import/ZTV-" + std::to_string(++importFiles) + ".txt";
          const int lines = pick(200, 4000);
          WriteImportLog(lastImport, importNext, lines);
          importNext += lines;
        }
        argv = {cli, "archive", "import", lastImport, "--address", "4.4.4", "--archive", archive};
      }
    } else {
      const bool a = slot.role == "cli-a";
      const std::string port = (a ? simA : simB).LinkPath();
      const std::string address = a ? "2.2.2" : "3.3.3";
      const int what = pick(0, 9);
      if (what < 5) {
        argv = {cli, "read", "--port", port, "--address", address};
        bound = 30;
      } else if (what < 8) {
        const int count = pick(2, 6);
        argv = {cli, "log", "--interval", "1", "--count", std::to_string(count), "--port", port,
                "--address", address, "-o", work + "/" + slot.role + "/ZTV.txt"};
        bound = 30 + count;
      } else {
        argv = {cli, "export", chance(0.5) ? "0" : "3", "-o", "-", "--port", port,
                "--address", address};
        bound = 90;
      }
    }
    const std::string base = work + "/logs/" + slot.role + "-" + std::to_string(slot.runs + 1);
    slot.out = base + ".out";
    slot.err = base + ".err";
    std::vector<std::string> env = commonEnv;
    env.push_back("ZTV_ARCHIVE_JOURNAL=" + journalOf(slot.role));
    slot.pid = Spawn(argv, env, slot.out, slot.err);
    if (slot.pid < 0) {
      std::perror("fork");
      slot.restartAt = now + std::chrono::seconds(1);
      return;
    }
    slot.command.clear();
    for (std::size_t i = 1; i < argv.size(); ++i) slot.command += (i > 1 ? " " : "") + argv[i];
    slot.started = now;
    slot.deadline = now + std::chrono::duration_cast<Clock::duration>(Seconds(bound));
    slot.killedByUs = false;
    // Now and then a kill early in the run, while the program opens,
    // makes or brings up to date the archive and makes its first commits
    // (short runs are seldom caught by the kills at random times).
    // An import of a few thousand lines takes some 80 ms, a `read` a few
    // hundred.
    const bool import = slot.role == "import";
    slot.killAt = slot.role != "window" && chance(import ? 0.3 : 0.2)
                      ? now + std::chrono::duration_cast<Clock::duration>(
                                  Seconds(import ? uniform(0.003, 0.08) : uniform(0.01, 0.5)))
                      : Clock::time_point::max();
    ++slot.runs;
  };

  const auto ended = [&](Slot& slot, int status, Clock::time_point now) {
    if (slot.killedByUs) {
      // Killed: started again a moment later.
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      // Done.
    } else if (slot.command.rfind("archive", 0) == 0 &&
               Tail(slot.err).find("архива нет") != std::string::npos) {
      // list or check before any program made the archive.
    } else {
      ++slot.failed;
      if (slot.failed <= 3) {
        std::printf("  %s ended with %s %d: %s\n    %s\n", slot.role.c_str(),
                    WIFEXITED(status) ? "status" : "signal",
                    WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status),
                    slot.command.c_str(), Tail(slot.err).c_str());
      }
    }
    CountArchiveWords(slot);
    slot.pid = -1;
    // A pause before the next run, so that now and then one program has
    // the archive to itself beside the window (a cron job's `read`).
    slot.restartAt = now + std::chrono::milliseconds(slot.role == "window" ? 500 : pick(200, 3000));
  };

  // Each program's own process only: the simulators are their objects' own.
  const auto reap = [&] {
    for (Slot& slot : slots) {
      int status = 0;
      if (slot.pid > 0 && waitpid(slot.pid, &status, WNOHANG) == slot.pid) {
        ended(slot, status, Clock::now());
      }
    }
  };

  // ---- the run
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(Seconds(seconds));
  Clock::time_point nextKill = start + std::chrono::duration_cast<Clock::duration>(Seconds(uniform(2, 5)));
  Clock::time_point nextLook = start;
  int windowConnections = 0;  // the most connections the window held at once
  for (Clock::time_point now = start; now < end; now = Clock::now()) {
    for (Slot& slot : slots) {
      if (slot.pid < 0 && now >= slot.restartAt) launch(slot, now);
      if (slot.pid > 0 && !slot.killedByUs && now >= slot.killAt) {
        slot.killedByUs = true;
        ++slot.kills;
        std::printf("  %6.1f s: kill -9 %s early in its run (pid %d, %s)\n",
                    Seconds(now - start).count(), slot.role.c_str(), static_cast<int>(slot.pid),
                    slot.command.c_str());
        kill(slot.pid, SIGKILL);
      }
      if (slot.pid > 0 && !slot.killedByUs && now > slot.deadline) {
        ++slot.hung;
        std::printf("  %s hung, killed: %s\n", slot.role.c_str(), slot.command.c_str());
        slot.killedByUs = true;
        kill(slot.pid, SIGKILL);
      }
    }
    if (now >= nextKill) {
      // A victim among the programs running; the window only once it has
      // had time to log and to open its chart's reader.
      std::vector<Slot*> victims;
      for (Slot& slot : slots) {
        if (slot.pid > 0 && !slot.killedByUs &&
            (slot.role != "window" || now - slot.started > std::chrono::seconds(6))) {
          victims.push_back(&slot);
        }
      }
      if (!victims.empty()) {
        Slot& victim = *victims[static_cast<std::size_t>(pick(0, static_cast<int>(victims.size()) - 1))];
        victim.killedByUs = true;
        ++victim.kills;
        std::printf("  %6.1f s: kill -9 %s (pid %d, %s)\n", Seconds(now - start).count(),
                    victim.role.c_str(), static_cast<int>(victim.pid), victim.command.c_str());
        std::fflush(stdout);
        kill(victim.pid, SIGKILL);
      }
      nextKill = now + std::chrono::duration_cast<Clock::duration>(Seconds(uniform(1.0, 4.0)));
    }
    if (now >= nextLook && slots[0].pid > 0) {
      windowConnections = std::max(windowConnections, ArchiveDescriptors(slots[0].pid, archive));
      nextLook = now + std::chrono::milliseconds(500);
    }
    reap();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // ---- the end: whatever still runs is killed as well, and reaped
  int finalKills = 0;
  for (Slot& slot : slots) {
    if (slot.pid > 0) {
      slot.killedByUs = true;
      ++finalKills;
      kill(slot.pid, SIGKILL);
    }
  }
  const Clock::time_point reapBy = Clock::now() + std::chrono::seconds(20);
  while (std::any_of(slots.begin(), slots.end(), [](const Slot& s) { return s.pid > 0; }) &&
         Clock::now() < reapBy) {
    reap();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  simWindow.Stop();
  simA.Stop();
  simB.Stop();

  // ---- the verdict
  std::map<std::string, std::set<Key>> kept;
  for (const Slot& slot : slots) kept[slot.role] = ReadJournal(journalOf(slot.role));
  std::map<std::string, std::vector<Key>> lost;
  const Verdict verdict = Examine(archive, kept, lost);

  int processes = 0, kills = finalKills, hung = 0, failed = 0, problemsSaid = 0, damagedSaid = 0;
  std::size_t keptAll = 0, lostAll = 0;
  std::string perRole;
  for (const Slot& slot : slots) {
    processes += slot.runs;
    kills += slot.kills;
    hung += slot.hung;
    failed += slot.failed;
    problemsSaid += slot.problemsSaid;
    damagedSaid += slot.damagedSaid;
    keptAll += kept[slot.role].size();
    lostAll += lost[slot.role].size();
  }
  std::printf("\nprocesses: %d started (", processes);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    std::printf("%s%s %d", i ? ", " : "", slots[i].role.c_str(), slots[i].runs);
  }
  std::printf("), plus 3 simulators\n");
  std::printf("kills: %d kill -9 at random points (", kills - finalKills);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    std::printf("%s%s %d", i ? ", " : "", slots[i].role.c_str(), slots[i].kills);
  }
  std::printf("), %d at the end, %d hung\n", finalKills, hung);
  std::printf("runs that failed by themselves: %d\n", failed);
  std::printf("archive failures said: %d (", problemsSaid);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    std::printf("%s%s %d", i ? ", " : "", slots[i].role.c_str(), slots[i].problemsSaid);
  }
  std::printf("); of them or of checks, calling the archive damaged: %d\n", damagedSaid);
  std::printf("window: its chart read the archive's readings %d times; at most %d descriptors "
              "of the archive's file at once\n", slots[0].chartReads, windowConnections);
  std::printf("readings reported kept: %zu (", keptAll);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    std::printf("%s%s %zu", i ? ", " : "", slots[i].role.c_str(), kept[slots[i].role].size());
  }
  std::printf(")\nreadings found: %zu of them; the archive holds %lld in all\n", keptAll - lostAll,
              verdict.total);
  std::printf("losses: %zu (", lostAll);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    std::printf("%s%s %zu", i ? ", " : "", slots[i].role.c_str(), lost[slots[i].role].size());
  }
  std::printf(")\n");
  for (const auto& [role, keys] : lost) {
    for (std::size_t i = 0; i < keys.size() && i < 5; ++i) {
      std::printf("  lost (%s): %s\n", role.c_str(), KeyText(keys[i]).c_str());
    }
  }
  std::string integrity;
  for (std::size_t i = 0; i < verdict.integrity.size() && i < 10; ++i) {
    integrity += (i ? "; " : "") + verdict.integrity[i];
  }
  const bool intact = verdict.integrity.size() == 1 && verdict.integrity[0] == "ok";
  std::printf("PRAGMA integrity_check: %s\n", integrity.empty() ? "(no answer)" : integrity.c_str());
  if (!verdict.error.empty()) std::printf("archive: %s\n", verdict.error.c_str());

  // Nothing here damages the archive: a program that finds it damaged found
  // a fault of the archive's own.
  bool pass = intact && lostAll == 0 && damagedSaid == 0 && verdict.error.empty();
  // A run that showed nothing does not pass: every program must have kept
  // readings, and the window must have had its recorder and its chart's
  // reader open at once.
  for (const Slot& slot : slots) {
    if (kept[slot.role].empty()) {
      std::printf("%s reported no reading kept: the run shows nothing about it\n",
                  slot.role.c_str());
      pass = false;
    }
  }
  if (slots[0].chartReads == 0) {
    std::printf("the window's chart never read the archive beside its recorder\n");
    pass = false;
  }
  std::printf("%s (seed %lu)\n", pass ? "PASSED" : "FAILED", seed);
  if (keep) {
    std::printf("work folder kept: %s\n", work.c_str());
  } else {
    std::error_code ec;
    fs::remove_all(work, ec);
  }
  return pass ? 0 : 1;
}
