# Text that names where things are installed (the manual pages, the
# installed README) is written when it is installed, as only then is the
# prefix known: cmake --install --prefix DIR, or /usr for the package. It
# is then compressed as Debian installs such files (gzip -9n: no name, no
# time).
#
# zantbug_install_text(SOURCE DESTINATION NAME BUILD_COPY [ROFF]): SOURCE
# is configured with @ONLY. Beside the configure-time variables it may use
# @ZANTBUG_DATADIR@ (the data folder, share/ under the prefix),
# @ZANTBUG_DOCDIR@ (the package's documents, share/doc/zantbug/) and
# @ZANTBUG_DATADIR_SHELL@ (the data folder as one word of a shell command),
# all absolute (cmake/installed-text-paths.cmake). It is installed as
# DESTINATION/NAME.gz. The copy in the build tree, BUILD_COPY (for the
# tests), names the paths of the configured prefix.
find_program(GZIP_EXE gzip REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/installed-text-paths.cmake)
set(ZANTBUG_TEXT_PATHS ${CMAKE_CURRENT_LIST_DIR}/installed-text-paths.cmake)

function(zantbug_install_text source destination name build_copy)
    set(roff OFF)
    if(ARGN STREQUAL "ROFF")
        set(roff ON)
    endif()
    zantbug_text_paths(${CMAKE_INSTALL_FULL_DATADIR} ${roff})
    configure_file(${source} ${build_copy} @ONLY)
    # The template keeps the words for the install to fill in.
    foreach(var ZANTBUG_DATADIR ZANTBUG_DOCDIR ZANTBUG_DATADIR_SHELL)
        set(${var} "@${var}@")
    endforeach()
    set(staged ${CMAKE_CURRENT_BINARY_DIR}/installed/${name})  # the template
    configure_file(${source} ${staged}.in @ONLY)
    # Written where it is installed, not in the build tree: installs into
    # several prefixes at once (the tests, the package) must not share a file.
    install(CODE "
        include(\"${ZANTBUG_TEXT_PATHS}\")
        zantbug_text_paths(\"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}\" ${roff})
        set(installed \"\${CMAKE_INSTALL_PREFIX}/${destination}/${name}\")
        message(STATUS \"Installing: \$ENV{DESTDIR}\${installed}.gz\")
        configure_file(\"${staged}.in\" \"\$ENV{DESTDIR}\${installed}\" @ONLY)
        execute_process(COMMAND \"${GZIP_EXE}\" -9 -n -f \"\$ENV{DESTDIR}\${installed}\" RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR \"gzip could not compress \$ENV{DESTDIR}\${installed}.\")
        endif()
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${installed}.gz\")
    ")
endfunction()
