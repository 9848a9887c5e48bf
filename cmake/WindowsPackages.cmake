# The Windows programs packed for users (scripts/package-windows.sh): the
# installer ZTV.msi and the portable ZTV-<version>-win64.zip in
# <build>/packages, made by the target ztv-packages; and their tests: the
# third-party notices against what the linker really put into the programs,
# the .zip's contents, and the installer under Wine.

# The linker's map of each shipped program: which archive members went in.
set(ZTV_LINK_MAP_DIR ${CMAKE_BINARY_DIR}/link-maps)
foreach(program ZTV ztv-cli)
  target_link_options(${program} PRIVATE "LINKER:-Map=${ZTV_LINK_MAP_DIR}/${program}.map")
endforeach()
file(MAKE_DIRECTORY ${ZTV_LINK_MAP_DIR})

if(ZTV_BUILD_TESTS)
  add_test(NAME WindowsThirdPartyNotices
    COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/win/check_notices.py
            --notices ${CMAKE_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt
            ${ZTV_LINK_MAP_DIR}/ZTV.map ${ZTV_LINK_MAP_DIR}/ztv-cli.map)
  set_tests_properties(WindowsThirdPartyNotices PROPERTIES TIMEOUT 120)
  # The check itself: a linked library the notices do not name fails it.
  add_test(NAME WindowsThirdPartyNoticesMissingEntry
    COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/win/check_notices.py
            --notices ${CMAKE_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt
            ${CMAKE_SOURCE_DIR}/tests/win/unknown_library.map)
  set_tests_properties(WindowsThirdPartyNoticesMissingEntry PROPERTIES TIMEOUT 60
    PASS_REGULAR_EXPRESSION "libunknown\\.a\\(unknown\\.o\\): no component of the notices")
endif()

find_program(ZTV_WIXL wixl)
find_program(ZTV_MSIBUILD msibuild)
if(NOT ZTV_WIXL OR NOT ZTV_MSIBUILD)
  message(STATUS "wixl and msibuild (msitools) missing: no Windows installer")
  return()
endif()

set(ZTV_PACKAGE_DIR ${CMAKE_BINARY_DIR}/packages)
set(ZTV_MSI ${ZTV_PACKAGE_DIR}/ZTV.msi)
set(ZTV_ZIP ${ZTV_PACKAGE_DIR}/ZTV-${PROJECT_VERSION}-win64.zip)
set(win ${CMAKE_SOURCE_DIR}/shell/platform/win)
add_custom_command(OUTPUT ${ZTV_MSI} ${ZTV_ZIP}
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/package-windows.sh ${CMAKE_BINARY_DIR}
               ${ZTV_PACKAGE_DIR} ${PROJECT_VERSION}
  DEPENDS ZTV ztv-cli ${CMAKE_SOURCE_DIR}/scripts/package-windows.sh
          ${win}/ZTV.wxs ${win}/ZTV.ico ${win}/README.txt
          ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt
  COMMENT "Packing ZTV.msi and the portable .zip"
  VERBATIM)
add_custom_target(ztv-packages ALL DEPENDS ${ZTV_MSI} ${ZTV_ZIP})

if(ZTV_BUILD_TESTS)
  add_test(NAME WindowsPortableZip
    COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/win/packages_under_wine.py
            --zip ${ZTV_ZIP} --exe $<TARGET_FILE:ZTV> --cli $<TARGET_FILE:ztv-cli>)
  set_tests_properties(WindowsPortableZip PROPERTIES TIMEOUT 60)
  # A higher build of the same product, made by the test, replaces this one.
  math(EXPR newer_build "${PROJECT_VERSION_TWEAK} + 1")
  set(newer ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${newer_build})
  add_test(NAME WindowsInstallerUnderWine
    COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/win/packages_under_wine.py
            --msi ${ZTV_MSI} --build ${CMAKE_BINARY_DIR} --version ${PROJECT_VERSION}
            --newer-version ${newer} --prefix ${CMAKE_BINARY_DIR}/wineprefix-msi)
  set_tests_properties(WindowsInstallerUnderWine PROPERTIES TIMEOUT 300 LABELS desktop)
endif()
