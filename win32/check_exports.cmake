# check_exports.cmake - the build's check of the layer's exported functions,
# run as `cmake -DWIN32_DIR=<win32> -DSTAMP=<file> -P check_exports.cmake`.
#
# The .def files are the one list of exported functions. Each function a
# .def file lists must be declared in windows.h for that DLL, each function
# windows.h declares for a DLL must be in its .def file, and each one's body
# (in the DLL's folder) must open with the W32_TRACE line that names it, so
# that no exported call goes missing from a trace, and end with the
# W32_OUT_OF_MEMORY line that names it (base/out_of_memory.h), so that none
# lets bad_alloc out; a function that does not return (W32_TRACE_NORETURN)
# ends the process through k32::EndProcess, which contains it. The first fault found fails the build, in one sentence
# naming the function.

cmake_minimum_required(VERSION 3.20)

function(fail sentence)
    message(FATAL_ERROR "win32: ${sentence}")
endfunction()

file(READ ${WIN32_DIR}/include/windows.h header)

# windows.h's declarations, per DLL, by the DLL's API macro.
set(api_kernel32 WINBASEAPI)
set(api_user32 WINUSERAPI)
set(api_gdi32 WINGDIAPI)

foreach(dll kernel32 user32 gdi32)
    set(def ${WIN32_DIR}/${dll}/${dll}.def)
    file(STRINGS ${def} def_lines)
    set(exported "")
    foreach(line IN LISTS def_lines)
        if(line MATCHES "^[ \t]+([A-Za-z0-9_]+)@([0-9]+)")
            list(APPEND exported ${CMAKE_MATCH_1})
        endif()
    endforeach()

    string(REGEX MATCHALL "${api_${dll}}[ \t]+[A-Za-z0-9_]+[ \t]+WINAPI[ \t]+[A-Za-z0-9_]+\\(" decls "${header}")
    set(declared "")
    foreach(decl IN LISTS decls)
        string(REGEX REPLACE ".*WINAPI[ \t]+([A-Za-z0-9_]+)\\($" "\\1" name "${decl}")
        list(APPEND declared ${name})
    endforeach()

    foreach(name IN LISTS declared)
        if(NOT name IN_LIST exported)
            fail("${name} is declared in windows.h but not exported by ${dll}.def.")
        endif()
    endforeach()

    file(GLOB sources ${WIN32_DIR}/${dll}/*.cpp)
    set(bodies "")
    foreach(source IN LISTS sources)
        file(READ ${source} text)
        string(APPEND bodies "${text}")
    endforeach()

    foreach(name IN LISTS exported)
        if(NOT name IN_LIST declared)
            fail("${name} is exported by ${dll}.def but not declared in windows.h as one of its functions.")
        endif()
        # The body: from the definition to the first closing brace at the
        # start of a line.
        string(REGEX MATCH "WINAPI[ \t]+${name}\\([^;{]*\\)[ \t\n]*(try[ \t\n]*)?{" opening "${bodies}")
        if(opening STREQUAL "")
            fail("${name} is exported by ${dll}.def but has no body in win32/${dll}.")
        endif()
        string(FIND "${bodies}" "${opening}" start)
        string(SUBSTRING "${bodies}" ${start} -1 body)
        string(FIND "${body}" "\n}" end)
        math(EXPR after "${end} + 2")
        string(SUBSTRING "${body}" ${after} 200 next)
        string(SUBSTRING "${body}" 0 ${end} body)
        if(NOT body MATCHES "W32_TRACE(_AS\\([^,]*,|_NORETURN\\(|\\()[ \t]*${name}[,)]")
            fail("${name} is exported by ${dll}.def but its body has no W32_TRACE line naming it.")
        endif()
        if(body MATCHES "W32_TRACE_NORETURN")
            if(NOT body MATCHES "EndProcess\\(")
                fail("${name} is exported by ${dll}.def, does not return, and does not end through EndProcess.")
            endif()
        elseif(NOT opening MATCHES "try[ \t\n]*{$" OR NOT next MATCHES "^\nW32_OUT_OF_MEMORY\\(${name},")
            fail("${name} is exported by ${dll}.def but its body is no try block ended by W32_OUT_OF_MEMORY(${name}, ...).")
        endif()
    endforeach()
endforeach()

file(TOUCH ${STAMP})
