# Run by cpack on the installed files before it packs them: takes the compiler's notes (the
# .comment section) out of the programs, as Debian's own packaging does.
file(GLOB programs ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/*)
foreach(program ${programs})
    execute_process(COMMAND ${CPACK_PACKAGE_OBJCOPY} --remove-section=.comment ${program}
        COMMAND_ERROR_IS_FATAL ANY)
endforeach()
