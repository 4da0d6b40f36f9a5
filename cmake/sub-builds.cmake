# sub-builds.cmake - the two builds this one makes of the same tree with
# toolchains of their own, into folders of this build tree:
#
#   zantbug_pe    win32-pe/: ZantBug.exe, the 32-bit Windows executable
#                 (and its ZantBug.map), and ZantBugTest.exe (and its map)
#   zantbug_i386  i386/: the layer, ZantBug and run-exe for 32-bit Linux
#
# They are part of every build (install and the benchmarks use them, the
# tests run them). Each is named by its toolchain file alone: what the build
# of a toolchain leaves out is decided by the top-level CMakeLists.txt, for
# these builds and for the presets of the same names alike.
#
# A sub-build's own make, which checks every one of its files, runs only when
# a file it may be built from has changed since it last ran: a build with
# nothing to do does not descend into them.

include(ExternalProject)

set(ZANTBUG_PE_DIR ${CMAKE_BINARY_DIR}/win32-pe)
set(ZANTBUG_I386_DIR ${CMAKE_BINARY_DIR}/i386)

# Everything the two builds may read: the build files, the program, its
# resources, the layer and the tools. The tests and benchmarks are no part of
# them. A file added to these folders is found at the next build.
file(GLOB_RECURSE sub_build_inputs CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/cmake/*
    ${PROJECT_SOURCE_DIR}/src/*
    ${PROJECT_SOURCE_DIR}/res/*
    ${PROJECT_SOURCE_DIR}/win32/*
    ${PROJECT_SOURCE_DIR}/tools/*)
list(APPEND sub_build_inputs ${PROJECT_SOURCE_DIR}/CMakeLists.txt ${PROJECT_SOURCE_DIR}/fuzz/CMakeLists.txt)

# zantbug_sub_build(<name> <toolchain> <binary dir> <what it makes...>)
function(zantbug_sub_build name toolchain dir)
    ExternalProject_Add(${name}
        SOURCE_DIR ${PROJECT_SOURCE_DIR}
        BINARY_DIR ${dir}
        CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/${toolchain}
        BUILD_ALWAYS OFF
        INSTALL_COMMAND ""
        BUILD_BYPRODUCTS ${ARGN})
    ExternalProject_Add_StepDependencies(${name} build ${sub_build_inputs})
endfunction()

zantbug_sub_build(zantbug_pe i686-windows.cmake ${ZANTBUG_PE_DIR}
    ${ZANTBUG_PE_DIR}/ZantBug.exe ${ZANTBUG_PE_DIR}/ZantBug.map
    ${ZANTBUG_PE_DIR}/ZantBugTest.exe ${ZANTBUG_PE_DIR}/ZantBugTest.map)
zantbug_sub_build(zantbug_i386 i386-linux.cmake ${ZANTBUG_I386_DIR}
    ${ZANTBUG_I386_DIR}/ZantBug ${ZANTBUG_I386_DIR}/run-exe)
