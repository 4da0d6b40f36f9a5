# windows-pe.cmake - ZantBug.exe for 32-bit Windows, built with the
# i686-windows toolchain: the program, its resource script, our own start-up,
# and import libraries made from our .def files. Nothing of a C runtime or an
# SDK goes in.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

find_program(LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)

# Import libraries, one per DLL, from the .def beside that DLL's sources.
# -k makes the executable import the plain names (BeginPaint) the system
# DLLs export, not the decorated ones (BeginPaint@8).
set(ZANTBUG_IMPLIBS)
foreach(dll kernel32 user32 gdi32)
    set(def ${CMAKE_SOURCE_DIR}/win32/${dll}/${dll}.def)
    set(lib ${CMAKE_BINARY_DIR}/${dll}.lib)
    add_custom_command(
        OUTPUT ${lib}
        COMMAND ${LLVM_DLLTOOL} -m i386 -k -d ${def} -l ${lib}
        DEPENDS ${def}
        COMMENT "Making the import library ${dll}.lib"
        VERBATIM)
    list(APPEND ZANTBUG_IMPLIBS ${lib})
endforeach()
add_custom_target(zantbug_implibs DEPENDS ${ZANTBUG_IMPLIBS})

add_executable(ZantBug WIN32
    src/winmain.cpp
    src/wndproc.cpp
    win32/kernel32/startup_pe.cpp
    win32/kernel32/memory_pe.cpp
    win32/kernel32/cmdline.cpp
    res/zantbug.rc)
target_include_directories(ZantBug PRIVATE win32/include win32 src)

# The resource compiler's dependency scan covers #include, not BITMAP lines.
set_source_files_properties(res/zantbug.rc PROPERTIES OBJECT_DEPENDS
    "${CMAKE_SOURCE_DIR}/res/card-rsv00.bmp;${CMAKE_SOURCE_DIR}/res/card-rsvff.bmp")

# No exceptions, RTTI, stack cookies or guarded statics: each would need a
# C runtime helper. -ffreestanding keeps libc calls from being invented,
# except memcpy/memset, which memory_pe.cpp provides. -march=i486 keeps the
# code to what every processor of Windows 95 and NT 4 runs (no CMOV, MMX,
# SSE), and -mno-80387 keeps out the x87, which a 486SX lacks.
target_compile_options(ZantBug PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics
                              -fno-stack-protector -ffunction-sections -fdata-sections
                              -march=i486 -mno-80387 -Wall -Wextra>)

# /Brepro puts a hash where the time stamp would be, so equal inputs give
# an equal executable. The map lets the tests find our entry point; it is
# named after the executable, beside it (a path given to /map: would be cut
# at a comma in it).
# Subsystem 4.0 marks the image for every 32-bit Windows from 95 and NT 4
# on (lld-link's default, 6.0, is refused by anything older than Vista).
# (-Xlinker, because LINKER: would split the value at its comma.)
target_link_options(ZantBug PRIVATE
    "SHELL:-Xlinker /subsystem:windows,4.0"
    LINKER:/entry:WinMainCRTStartup
    LINKER:/nodefaultlib
    LINKER:/Brepro
    LINKER:/map)

# /manifest:no must come after CMake's own /MANIFEST:EMBED, so it goes among
# the link items, which follow the options.
add_dependencies(ZantBug zantbug_implibs)
target_link_libraries(ZantBug PRIVATE ${ZANTBUG_IMPLIBS} -Wl,/manifest:no)

# ZantBugTest.exe, the console program that asks the API what ZantBug's
# window shows: its own entry point, mainCRTStartup, and the same flags as
# ZantBug.exe, for the console subsystem, 4.0 again. -Oz and link-time
# optimisation: the code is not hot, and the image is to stay within 24 KiB.
add_executable(ZantBugTest
    src/zantbugtest/entry.cpp
    src/zantbugtest/tap.cpp
    src/zantbugtest/cards.cpp
    src/zantbugtest/picture.cpp
    src/zantbugtest/checks.cpp
    win32/kernel32/memory_pe.cpp
    res/zantbugtest.rc)
target_include_directories(ZantBugTest PRIVATE win32/include src/zantbugtest src)
file(GLOB zantbugtest_bitmaps ${CMAKE_SOURCE_DIR}/res/card-*.bmp ${CMAKE_SOURCE_DIR}/res/variants/card-*.bmp)
set_source_files_properties(res/zantbugtest.rc PROPERTIES OBJECT_DEPENDS "${zantbugtest_bitmaps}")
target_compile_options(ZantBugTest PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics
                              -fno-stack-protector -ffunction-sections -fdata-sections
                              -march=i486 -mno-80387 -Oz -flto -Wall -Wextra>)
# The eleven cards are 13 KiB of it, so the image is kept as the small
# programs of Windows 95's time were: the constants in the code's section,
# which saves a section and its padding, and no relocations (an
# executable is the first thing mapped in its process, at its own base).
target_link_options(ZantBugTest PRIVATE
    -flto
    "SHELL:-Xlinker /subsystem:console,4.0"
    LINKER:/entry:mainCRTStartup
    LINKER:/nodefaultlib
    LINKER:/Brepro
    LINKER:/fixed
    LINKER:/merge:.rdata=.text
    LINKER:/map)
add_dependencies(ZantBugTest zantbug_implibs)
target_link_libraries(ZantBugTest PRIVATE ${ZANTBUG_IMPLIBS} -Wl,/manifest:no)
