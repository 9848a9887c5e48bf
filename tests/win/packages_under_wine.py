#!/usr/bin/python3
"""The Windows packages of the build (scripts/package-windows.sh), checked.

--zip: the portable .zip holds one folder ZTV-<version>-win64 with exactly the
two programs (the build's own bytes), LICENSE.txt (the GPL), the third-party
notices and the read-me, the texts with Windows line ends.

--msi: under Wine, in a fresh prefix of the test's own, with a virtual X
server for the window:
  * msiexec /i ZTV.msi /qn puts the programs and the licence files into
    C:\\Program Files\\ZTV (the 64-bit folder), the Start-menu shortcut "ZTV"
    to ZTV.exe, and one entry in "Programs and Features" (the uninstall key:
    DisplayVersion, Publisher "Звенир"; the product's icon);
  * the program folder goes at the end of the user's PATH (HKCU\\Environment),
    after what PATH held before, once;
  * the installed ztv-cli.exe gives its version, the installed ZTV.exe opens
    its window and closes on Ctrl+X;
  * an MSI of a higher build (the same package made with --newer-version)
    installed over it leaves one entry, of the new version, and a log file
    ZTV.txt in the program folder stays;
  * msiexec /x /qn removes every installed file, the shortcut, the entry and
    the installer's copy of the icon, and keeps the user's settings (HKCU\\Software\\ZTV: a value written before
    the install, and those ZTV.exe wrote when it closed) and ZTV.txt, and
    leaves the user's PATH as it was before the install.

Usage: packages_under_wine.py --zip ZIP --exe ZTV.exe --cli ztv-cli.exe
       packages_under_wine.py --msi ZTV.msi --build BUILD --version V --newer-version V2
                              --prefix WINEPREFIX
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from real_desktop import Desktop, Wine, check, exit_with_checks, wait_for  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
INSTALLED = ["ZTV.exe", "ztv-cli.exe", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt", "README.txt"]
UNINSTALL_KEY = r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall"
SETTINGS_KEY = r"HKEY_CURRENT_USER\Software\ZTV\TFace"
PRODUCTS_KEY = r"HKEY_LOCAL_MACHINE\Software\Classes\Installer\Products"
MARKER = "InstallerTestMarker"
ENVIRONMENT_KEY = r"HKEY_CURRENT_USER\Environment"
USER_PATH = r"C:\ZTV-test\tools"  # the user's PATH before the install
PROGRAM_FOLDER = "C:\\Program Files\\ZTV\\"


def read(path):
    with open(path, "rb") as f:
        return f.read()


# ---------------------------------------------------------------- the .zip

def check_zip(path, exe, cli):
    m = re.match(r"^ZTV-(\d+\.\d+\.\d+\.\d+)-win64\.zip$", os.path.basename(path))
    check(m is not None, f"the .zip is named ZTV-<version>-win64.zip: {os.path.basename(path)}")
    top = os.path.basename(path)[:-len(".zip")]
    with zipfile.ZipFile(path) as z:
        files = sorted(n for n in z.namelist() if not n.endswith("/"))
        expected = sorted(f"{top}/{name}" for name in INSTALLED)
        check(files == expected, f"the .zip holds exactly {expected}: {files}")
        if files != expected:
            return
        check(z.read(f"{top}/ZTV.exe") == read(exe), "its ZTV.exe is the build's")
        check(z.read(f"{top}/ztv-cli.exe") == read(cli), "its ztv-cli.exe is the build's")
        licence = z.read(f"{top}/LICENSE.txt")
        check(b"GNU GENERAL PUBLIC LICENSE\r\n" in licence and b"Version 3, 29 June 2007" in licence,
              "LICENSE.txt is the GPL version 3, with Windows line ends")
        check(licence.replace(b"\r\n", b"\n") == read(os.path.join(ROOT, "LICENSE")),
              "LICENSE.txt is the project's LICENSE word for word")
        notices = z.read(f"{top}/THIRD-PARTY-NOTICES.txt")
        check(notices.replace(b"\r\n", b"\n") == read(os.path.join(ROOT, "THIRD-PARTY-NOTICES.txt")),
              "THIRD-PARTY-NOTICES.txt is the project's notices word for word")
        readme = z.read(f"{top}/README.txt").decode("utf-8")
        check("Запуск" in readme and "Running" in readme and "HKEY_CURRENT_USER\\Software\\ZTV" in readme,
              "README.txt says in Russian and English how to run it and where settings are kept")
        check("%LOCALAPPDATA%\\ZTV\\archive.sqlite" in readme and "ZTV.txt" in readme
              and "PATH" in readme,
              "README.txt says where the archive and ZTV.txt are, and that ztv-cli goes on PATH")
        check(all(line.endswith("\r") for line in readme.split("\n")[:-1]),
              "README.txt has Windows line ends")


# ---------------------------------------------------------------- Wine

def registry_export(wine, key):
    """The keys under `key` as regedit exports them (UTF-16, so the Cyrillic
    survives): {key name: {value name: text}}."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "export.reg")
        wine.run("regedit", "/e", wine.windows_path(out), key)
        if not os.path.exists(out):
            return {}
        text = read(out).decode("utf-16")
    keys, current = {}, None
    for line in text.splitlines():
        if line.startswith("["):
            current = keys.setdefault(line.strip("[]"), {})
        elif current is not None:
            m = re.match(r'^"(.*?)"=(?:"(.*)"|(.*))$', line)
            if m:
                current[m.group(1)] = m.group(2) if m.group(2) is not None else m.group(3)
    return keys


def ztv_entries(wine):
    return {k: v for k, v in registry_export(wine, UNINSTALL_KEY).items()
            if v.get("DisplayName") == "ZTV"}


def shortcuts(prefix):
    """The Start-menu shortcuts named ZTV, the user's or all users'."""
    found = []
    for base, _, names in os.walk(os.path.join(prefix, "drive_c")):
        if "Start Menu" in base and "ZTV.lnk" in names:
            found.append(os.path.join(base, "ZTV.lnk"))
    return found


def user_path(wine):
    """The folders on the user's PATH (HKCU\\Environment). Wine's msiexec
    leaves the separator of a folder it took off (an empty entry, harmless):
    empty entries are left out."""
    value = wine.registry(ENVIRONMENT_KEY).get("PATH")
    return [folder for folder in value[1].split(";") if folder] if value else []


def msiexec(wine, *args):
    out = wine.run("msiexec", *args, timeout=180)
    return out.returncode


def check_msi(args):
    if os.path.exists(args.prefix):
        shutil.rmtree(args.prefix)
    newer_dir = tempfile.mkdtemp(prefix="ztv-newer-msi-")
    made = subprocess.run(["bash", os.path.join(ROOT, "scripts", "package-windows.sh"),
                           args.build, newer_dir, args.newer_version], capture_output=True, text=True)
    if not check(made.returncode == 0, f"an MSI of build {args.newer_version} is made: {made.stderr.strip()}"):
        return
    newer = os.path.join(newer_dir, "ZTV.msi")

    desktop = Desktop()
    wine = Wine(args.prefix, desktop.display)
    try:
        wine.start_server()
        wine.no_crash_dialog()
        folder = os.path.join(args.prefix, "drive_c", "Program Files", "ZTV")
        wine.set_value(SETTINGS_KEY, MARKER, "kept")
        wine.set_value(ENVIRONMENT_KEY, "PATH", USER_PATH)

        check(msiexec(wine, "/i", wine.windows_path(args.msi), "/qn") == 0, "msiexec /i ZTV.msi /qn succeeds")
        present = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        check(present == sorted(INSTALLED), f"C:\\Program Files\\ZTV holds {sorted(INSTALLED)}: {present}")
        check(not os.path.exists(os.path.join(args.prefix, "drive_c", "Program Files (x86)", "ZTV")),
              "nothing goes to Program Files (x86): the package is 64-bit")
        build_exe = os.path.join(args.build, "shell", "ZTV.exe")
        check(os.path.exists(os.path.join(folder, "ZTV.exe"))
              and read(os.path.join(folder, "ZTV.exe")) == read(build_exe), "the installed ZTV.exe is the build's")
        links = shortcuts(args.prefix)
        check(len(links) == 1, f"one Start-menu shortcut ZTV: {links}")
        if links:
            link = read(links[0])
            target = "C:\\Program Files\\ZTV\\ZTV.exe"
            check(target.encode("utf-16-le") in link or target.encode() in link,
                  f"the shortcut starts {target}")
            check(b"ZTV.ico" in link or "ZTV.ico".encode("utf-16-le") in link,
                  "the shortcut carries the program's icon")
        path = user_path(wine)
        check(path == [USER_PATH, PROGRAM_FOLDER],
              f"the program folder is at the end of the user's PATH: {path!r}")
        entries = ztv_entries(wine)
        check(len(entries) == 1, f"one entry ZTV in Programs and Features: {list(entries)}")
        for values in entries.values():
            check(values.get("DisplayVersion") == args.version,
                  f"its version is {args.version}: {values.get('DisplayVersion')}")
            check(values.get("Publisher") == "Звенир", f"its publisher is Звенир: {values.get('Publisher')}")
        # Programs and Features shows an installed package's icon from its
        # product key (ARPPRODUCTICON, kept by Windows Installer).
        products = registry_export(wine, PRODUCTS_KEY)
        icons = [v.get("ProductIcon", "").replace("\\\\", "\\") for v in products.values()
                 if v.get("ProductName") == "ZTV"]
        icon_file = icons[0].replace("C:\\", "drive_c/", 1).replace("\\", "/") if len(icons) == 1 else ""
        icon_path = os.path.join(args.prefix, icon_file)
        check(len(icons) == 1 and icons[0].endswith("\\ZTV.ico") and os.path.isfile(icon_path)
              and read(icon_path) == read(os.path.join(ROOT, "shell", "platform", "win", "ZTV.ico")),
              f"the entry has the program's icon: {icons}")

        cli = "C:\\Program Files\\ZTV\\ztv-cli.exe"
        out = wine.run(cli, "--version")
        text = out.stdout.decode("utf-8", "replace").strip()
        check(out.returncode == 0 and text == f"ztv-cli {args.version}",
              f"the installed ztv-cli.exe --version: {text!r} (exit {out.returncode})")

        window = wine.start("C:\\Program Files\\ZTV\\ZTV.exe", cwd=folder)
        wid = wait_for(lambda: (desktop.windows("ZTV") or [None])[-1], 60, 0.2)
        if check(wid is not None, "the installed ZTV.exe opens its window"):
            # A window just mapped may not hold the keyboard focus yet on a
            # busy machine, and a key sent then is lost: press again until the
            # program ends, for at most 30 seconds.
            deadline = time.monotonic() + 30
            while window.poll() is None and time.monotonic() < deadline:
                desktop.run("xdotool", "windowactivate", "--sync", wid)
                desktop.run("xdotool", "key", "--clearmodifiers", "ctrl+x")
                try:
                    window.wait(5)
                except subprocess.TimeoutExpired:
                    pass
        if window.poll() is None:
            window.kill()
            window.wait()
        check(window.returncode == 0, f"and closes on Ctrl+X (exit {window.returncode})")
        written = registry_export(wine, SETTINGS_KEY).get(SETTINGS_KEY, {})
        check(len(written) > 1, f"closing, it keeps its settings under HKCU\\Software\\ZTV\\TFace: {sorted(written)}")

        # The readings log, as the tool writes it when its folder can be written.
        log = os.path.join(folder, "ZTV.txt")
        with open(log, "wb") as f:
            f.write(b"01.06.2024 10:00:00\t1,5\r\n")

        check(msiexec(wine, "/i", wine.windows_path(newer), "/qn") == 0,
              f"msiexec /i of build {args.newer_version} over it succeeds")
        entries = ztv_entries(wine)
        versions = sorted(v.get("DisplayVersion") for v in entries.values())
        check(versions == [args.newer_version], f"one entry, of {args.newer_version}: {versions}")
        present = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        check(present == sorted(INSTALLED + ["ZTV.txt"]), f"the program folder after the upgrade: {present}")
        check(len(shortcuts(args.prefix)) == 1, "still one shortcut")
        path = user_path(wine)
        check(path == [USER_PATH, PROGRAM_FOLDER], f"the folder is on PATH once: {path!r}")

        check(msiexec(wine, "/x", wine.windows_path(newer), "/qn") == 0, "msiexec /x /qn succeeds")
        left = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        check(left == ["ZTV.txt"], f"every installed file is gone, the log ZTV.txt stays: {left}")
        check(read(log) == b"01.06.2024 10:00:00\t1,5\r\n", "ZTV.txt is untouched")
        check(shortcuts(args.prefix) == [], "the shortcut is gone")
        path = user_path(wine)
        check(path == [USER_PATH], f"the user's PATH is as before the install: {path!r}")
        check(ztv_entries(wine) == {}, "the entry in Programs and Features is gone")
        products = registry_export(wine, PRODUCTS_KEY)
        check(not any(v.get("ProductName") == "ZTV" for v in products.values()),
              "so is Windows Installer's record of the product")
        check(not os.path.exists(icon_path), "and its copy of the icon")
        kept = registry_export(wine, SETTINGS_KEY).get(SETTINGS_KEY, {})
        check(kept.get(MARKER) == "kept", "the setting written before the install stays")
        check(kept == written, "and so do those ZTV.exe wrote")
    finally:
        wine.stop_server()
        desktop.close()
        shutil.rmtree(newer_dir, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zip")
    parser.add_argument("--exe")
    parser.add_argument("--cli")
    parser.add_argument("--msi")
    parser.add_argument("--build")
    parser.add_argument("--version")
    parser.add_argument("--newer-version")
    parser.add_argument("--prefix")
    args = parser.parse_args()
    if args.zip:
        check_zip(args.zip, args.exe, args.cli)
    if args.msi:
        check_msi(args)
    exit_with_checks()


if __name__ == "__main__":
    main()
