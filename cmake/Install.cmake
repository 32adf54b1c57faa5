# Installing: the program, its desktop entry and its icon where a freedesktop desktop looks for
# them, under any prefix; and a Debian package of the same files (cpack -G DEB).
include(GNUInstallDirs)

# The icon theme's PNG is made from the window's icon at build time: one picture for both.
add_executable(IconToPng desktop/IconToPng.cpp)
target_link_libraries(IconToPng PRIVATE Qt6::Gui)
set(PROJECT1_ICON ${CMAKE_CURRENT_BINARY_DIR}/resources/project1.png)
add_custom_command(OUTPUT ${PROJECT1_ICON}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/resources
    COMMAND IconToPng ${CMAKE_CURRENT_SOURCE_DIR}/resources/MAINICON.xpm ${PROJECT1_ICON}
    DEPENDS IconToPng ${CMAKE_CURRENT_SOURCE_DIR}/resources/MAINICON.xpm
    COMMENT "Making the desktop icon from MAINICON.xpm")
add_custom_target(project1_icon ALL DEPENDS ${PROJECT1_ICON})

# The program links only system libraries: no search path of its own in the installed binary.
set_target_properties(Project1 PROPERTIES INSTALL_RPATH "")
install(TARGETS Project1 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES desktop/project1.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT1_ICON} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME project1)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_CONTACT "Project1 developers <project1@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "plain text reader")
set(CPACK_PACKAGE_DESCRIPTION "A small one-window program for reading plain text files, \
word-wrapped, in code page 950 (Big5) or UTF-8. It writes no file and no setting.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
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
    set_tests_properties(install_package PROPERTIES LABELS install TIMEOUT 300)
endif()
