# Installing: the program, its desktop entry, its icon at every size, its manual page and its
# AppStream metainfo where a freedesktop desktop looks for them, under any prefix; and a Debian
# package of the same files (cpack -G DEB) with the copyright and changelog Debian asks for.
include(GNUInstallDirs)

find_program(GZIP gzip REQUIRED)
# Compresses desktop/<source> into <compressed>; -n stores no name and no time, so the same text
# always makes the same file.
function(project1_compress source compressed)
    add_custom_command(OUTPUT ${compressed}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/desktop
        COMMAND ${GZIP} -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/desktop/${source} > ${compressed}
        DEPENDS desktop/${source}
        COMMENT "Compressing desktop/${source}")
endfunction()
set(PROJECT1_MANUAL ${CMAKE_CURRENT_BINARY_DIR}/desktop/Project1.1.gz)
set(PROJECT1_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/desktop/changelog.gz)
project1_compress(Project1.1 ${PROJECT1_MANUAL})
project1_compress(changelog ${PROJECT1_CHANGELOG})

# Whatever is installed is made with the program, so that installing after building only the
# program (as tools/start does) finds every file.
add_custom_target(project1_install_files DEPENDS ${PROJECT1_ICONS} ${PROJECT1_MANUAL}
    ${PROJECT1_CHANGELOG})
add_dependencies(Project1 project1_install_files)

# The program links only system libraries: no search path of its own in the installed binary.
set_target_properties(Project1 PROPERTIES INSTALL_RPATH "")
install(TARGETS Project1 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES desktop/project1.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(icon ${PROJECT1_ICONS})
    get_filename_component(folder ${icon} DIRECTORY)
    get_filename_component(size ${folder} NAME)
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps)
endforeach()
install(FILES resources/project1.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT1_MANUAL} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES desktop/org.example.project1.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES desktop/copyright ${PROJECT1_CHANGELOG}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/project1)
install(FILES desktop/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    RENAME project1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME project1)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_CONTACT "Project1 developers <project1@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "plain text reader")
# One line of the package's description each, under 80 characters.
set(CPACK_PACKAGE_DESCRIPTION [[
A small one-window program for reading plain text files: open a file and read
it, word-wrapped, in the text box, and choose the colour of the text. Files are
read as code page 950 (Big5), or as UTF-8 when they are UTF-8 text.

The box can be typed into, but nothing is ever saved: the program writes no
file and no setting. Its texts are Traditional Chinese.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The strip of installation keeps the compiler's notes, which a Debian package leaves out.
set(CPACK_PACKAGE_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageNotes.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
# Libraries are found by dpkg-shlibdeps; the fonts are what the program's texts are drawn in:
# the stand-in for its Western font and the Chinese one.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, fonts-wqy-microhei")
# Qt's X11 plugin loads libXcursor when it is there, for the desktop's pointer theme; without it
# the window shows X's plain pointers.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libxcursor1)
include(CPack)

# The install test: cmake --install under a prefix, and the package unpacked and started.
if(PROJECT1_TESTS AND NOT PROJECT1_SANITIZE)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    add_test(NAME install_package
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/install/test_install.py
            ${CMAKE_BINARY_DIR})
    set_tests_properties(install_package PROPERTIES LABELS install TIMEOUT 900 PROCESSORS 4)
endif()
