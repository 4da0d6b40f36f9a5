# i686-windows.cmake - cross toolchain for the 32-bit Windows executable:
# clang for i686-pc-windows-msvc, lld-link, llvm-rc. No SDK, no C runtime.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_CXX_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_RC_COMPILER llvm-rc)
# Built for size, a few kilobytes like the programs of its time, unless the
# build type is given. (Set here, before the platform's own default, Debug.)
set(CMAKE_BUILD_TYPE MinSizeRel CACHE STRING "The build type")
# CMake drives the archiver as "ar qc", which llvm-lib does not take.
set(CMAKE_AR llvm-ar CACHE FILEPATH "Archiver")

# Nothing links without our start-up, so the compiler checks only compile.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# No C runtime: neither its flags (-D_DLL --dependent-lib=msvcrt) nor the
# platform's default libraries. The build names its own import libraries.
set(CMAKE_MSVC_RUNTIME_LIBRARY "")
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "Libraries linked into every C program" FORCE)
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "Libraries linked into every C++ program" FORCE)
