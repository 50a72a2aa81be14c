# The Debian package a site installs: `cmake --build <dir> --target package`.
#
# Layout (FHS): the program, the monitor and the caller in bin/; the modules, the handle
# table they share and the live-view child in lib/kylmgrassistant/, where the program looks
# for them when it runs from bin/ (app/FolderSet.cpp); the language file and the styles in
# share/kylmgrassistant/. Every binary finds our libraries through an $ORIGIN run path, so an
# unpacked copy anywhere (a scratch root in CI) runs as well as the installed one.

# Sanitizer and fuzzing builds are never packaged (and their programs would run checked
# while the man pages are written).
if(NOT KYL_BUILD_GUI OR KYL_SANITIZE OR KYL_BUILD_FUZZ)
  return()
endif()

set(KYL_PKG_NAME kylmgrassistant)
set(KYL_PKG_LIBDIR lib/${KYL_PKG_NAME})
set(KYL_PKG_SHAREDIR share/${KYL_PKG_NAME})
set(KYL_PKG_DOCDIR share/doc/${KYL_PKG_NAME})
set(KYL_PKG_RELEASE 1)
set(KYL_PKG_MAINTAINER "KylMgrAssistant maintainers <maintainers@kylmgrassistant.example>"
    CACHE STRING "Maintainer field of the Debian package")
set(KYL_PKG_OUT ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${KYL_PKG_OUT})

# --- binaries ---------------------------------------------------------------------------
set(kyl_pkg_bin KylMgrAssistant kylmgr-monitor kylma-caller)
set(kyl_pkg_lib kylhandles PrivilegeCheck QnSinglePlayerV2 RemoteLogDll lumbox)
foreach(t ${kyl_pkg_bin} ${kyl_pkg_lib})
  if(NOT TARGET ${t})
    message(STATUS "No package target: ${t} is not built here")
    return()
  endif()
endforeach()
set_target_properties(${kyl_pkg_bin} PROPERTIES INSTALL_RPATH "$ORIGIN/../${KYL_PKG_LIBDIR}")
set_target_properties(${kyl_pkg_lib} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS ${kyl_pkg_bin} RUNTIME DESTINATION bin)
install(TARGETS ${kyl_pkg_lib}
  RUNTIME DESTINATION ${KYL_PKG_LIBDIR}
  LIBRARY DESTINATION ${KYL_PKG_LIBDIR}
  # Private libraries: no headers, no static archive, no development link.
  NAMELINK_SKIP)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/kylmgrassistant-desk DESTINATION ${KYL_PKG_LIBDIR})

# --- language file and styles (rendered by assets/CMakeLists.txt) -------------------------
# Named one by one: the build's data folder also collects what a run from the build tree
# writes (host lists, rights files, photos), none of which belongs in a package.
set(kyl_data_dir ${CMAKE_BINARY_DIR}/app/KylMgrAssistant)
install(FILES ${kyl_data_dir}/KylMgrAssistant.xml DESTINATION ${KYL_PKG_SHAREDIR})
file(GLOB kyl_pkg_styles CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/assets/Style*/images.txt)
foreach(manifest ${kyl_pkg_styles})
  get_filename_component(style ${manifest} DIRECTORY)
  get_filename_component(style ${style} NAME)
  if(style MATCHES "^Style[0-9]+$")
    install(DIRECTORY ${kyl_data_dir}/${style} DESTINATION ${KYL_PKG_SHAREDIR})
  endif()
endforeach()

# --- man pages, generated from each program's --help ---------------------------------------
set(kyl_man_names kylmgrassistant kylmgr-monitor kylma-caller)
set(kyl_man_targets KylMgrAssistant kylmgr-monitor kylma-caller)
set(kyl_man_summaries
  "monitoring console for access-control servers"
  "host sessions of KylMgrAssistant without a window, events as JSON lines"
  "stand-in for the application that calls KylMgrAssistant")
set(kyl_man_runs "--help" "--help"
  "--help|help write-hostlist|help write-monitor|help write-rights|help launch")
set(kyl_man_pages "")
set(kyl_man_exes "")
set(kyl_man_check_runs "")
foreach(i RANGE 2)
  list(GET kyl_man_names ${i} name)
  list(GET kyl_man_targets ${i} target)
  list(GET kyl_man_summaries ${i} summary)
  list(GET kyl_man_runs ${i} runs)
  set(page ${KYL_PKG_OUT}/${name}.1)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${target}> -DNAME=${name} "-DSUMMARY=${summary}"
            -DVERSION=${PROJECT_VERSION} "-DRUNS=${runs}" -DOUT=${page}
            -P ${PROJECT_SOURCE_DIR}/packaging/HelpToMan.cmake
    COMMAND gzip -9nf ${page}
    DEPENDS ${target} ${PROJECT_SOURCE_DIR}/packaging/HelpToMan.cmake
    COMMENT "Writing the man page ${name}(1) from its --help"
    VERBATIM)
  list(APPEND kyl_man_pages ${page}.gz)
  list(APPEND kyl_man_exes $<TARGET_FILE:${target}>)
  list(APPEND kyl_man_check_runs "-DRUNS_${i}=${runs}")
endforeach()
add_custom_target(kylmanpages ALL DEPENDS ${kyl_man_pages})
install(FILES ${kyl_man_pages} DESTINATION share/man/man1)
if(KYL_BUILD_TESTS)
  # Lists travel "|"-separated: add_test would split a ";" list into separate arguments.
  string(REPLACE ";" "|" kyl_man_pages_arg "${kyl_man_pages}")
  string(REPLACE ";" "|" kyl_man_exes_arg "${kyl_man_exes}")
  add_test(NAME ManPagesMatchHelp
    COMMAND ${CMAKE_COMMAND} "-DPAGES=${kyl_man_pages_arg}" "-DEXES=${kyl_man_exes_arg}" ${kyl_man_check_runs}
            -P ${PROJECT_SOURCE_DIR}/packaging/CheckManPages.cmake)
endif()

# --- desktop entry, icon, systemd units, settings ------------------------------------------
install(FILES ${PROJECT_SOURCE_DIR}/packaging/kylmgrassistant.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/kylmgrassistant.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/kylmgr-monitor.service DESTINATION lib/systemd/system)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/kylmgr-monitor.user.service DESTINATION lib/systemd/user
        RENAME kylmgr-monitor.service)
# /etc lies outside the prefix: an absolute destination, marked as a conffile below.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/kylmgr-monitor.conf DESTINATION /etc/${KYL_PKG_NAME})

# --- copyright and changelog ------------------------------------------------------------
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog kyl_changelog_top LIMIT_COUNT 1)
if(NOT kyl_changelog_top MATCHES "^${KYL_PKG_NAME} \\(${PROJECT_VERSION}-${KYL_PKG_RELEASE}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with '${kyl_changelog_top}', not with the version "
          "${PROJECT_VERSION}-${KYL_PKG_RELEASE}: add an entry for it")
endif()
add_custom_command(OUTPUT ${KYL_PKG_OUT}/changelog.Debian.gz
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${KYL_PKG_OUT}/changelog.Debian.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the package changelog")
add_custom_target(kylpkgchangelog ALL DEPENDS ${KYL_PKG_OUT}/changelog.Debian.gz)
install(FILES ${KYL_PKG_OUT}/changelog.Debian.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${KYL_PKG_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides DESTINATION share/lintian/overrides
        RENAME ${KYL_PKG_NAME})
file(WRITE ${KYL_PKG_OUT}/conffiles "/etc/${KYL_PKG_NAME}/kylmgr-monitor.conf\n")

# --- CPack ----------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KYL_PKG_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "${KYL_PKG_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KYL_PKG_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KYL_PKG_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "monitoring console for access-control servers")
# The synopsis comes from the summary above; this is the extended description only.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "KylMgrAssistant logs in to the HTTP web service of every server in an encrypted
host list, keeps long polls running for device status and event logs, and shows
the controllers and doors, plate-recognition units and lanes, IO boxes and
cameras with live connection states, door modes and alarms, a live log list
with photos and number plates, live view and playback of recordings.
.
The package also holds kylmgr-monitor, the same host sessions without a window
(events as JSON lines, with systemd units), and kylma-caller, which starts the
program the way its calling application does.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/app)
# Used at run time without a library dependency naming them: xdg-open for links and the
# faces of the language file's scripts. (Qt's X11 platform and image plugins come with the
# Qt libraries that dpkg-shlibdeps finds.)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "xdg-utils, fonts-dejavu-core, fonts-tlwg-loma-otf, fonts-wqy-microhei, fonts-ipafont-gothic")
# Our own maintainer scripts also keep CPack from adding ldconfig calls, which it does for
# any library below /usr/lib, private ones included.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${KYL_PKG_OUT}/conffiles ${PROJECT_SOURCE_DIR}/packaging/postinst
    ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
