# check_exports_test.cmake - the build's check of the exported functions
# (win32/check_exports.cmake) run on copies of the layer, each with one
# fault put in, must fail naming the function; on the layer as it is, pass.
# Run as `cmake -DWIN32_DIR=<win32> -DWORK_DIR=<scratch> -P ...`.

cmake_minimum_required(VERSION 3.20)

set(check ${WIN32_DIR}/check_exports.cmake)

# Copies the parts of the layer the check reads into WORK_DIR/<name>, applies
# the replacement to one file and runs the check there. `expected` is the
# sentence it must fail with, or "" for a pass.
function(run_case name file from to expected)
    set(tree ${WORK_DIR}/${name})
    file(REMOVE_RECURSE ${tree})
    foreach(part include kernel32 user32 gdi32)
        file(COPY ${WIN32_DIR}/${part} DESTINATION ${tree})
    endforeach()
    if(NOT file STREQUAL "")
        file(READ ${tree}/${file} text)
        string(FIND "${text}" "${from}" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "${name}: ${file} holds no '${from}' to change.")
        endif()
        string(REPLACE "${from}" "${to}" text "${text}")
        file(WRITE ${tree}/${file} "${text}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -DWIN32_DIR=${tree} -DSTAMP=${tree}/stamp -P ${check}
                    RESULT_VARIABLE status ERROR_VARIABLE err)
    string(REGEX REPLACE "[ \t\n]+" " " err "${err}")
    if(expected STREQUAL "")
        if(NOT status EQUAL 0 OR NOT EXISTS ${tree}/stamp)
            message(FATAL_ERROR "${name}: the check failed: ${err}")
        endif()
    elseif(status EQUAL 0)
        message(FATAL_ERROR "${name}: the check passed; it should have said: ${expected}")
    elseif(NOT err MATCHES "win32: ${expected}")
        message(FATAL_ERROR "${name}: the check said: ${err}; it should have said: ${expected}")
    endif()
endfunction()

run_case(as_it_is "" "" "" "")
run_case(no_trace_line user32/window.cpp "    W32_TRACE(IsZoomed, hWnd);\n" ""
         "IsZoomed is exported by user32.def but its body has no W32_TRACE line naming it.")
run_case(another_functions_trace_line user32/window.cpp "W32_TRACE(IsZoomed, hWnd)" "W32_TRACE(IsIconic, hWnd)"
         "IsZoomed is exported by user32.def but its body has no W32_TRACE line naming it.")
run_case(no_def_line gdi32/gdi32.def "    SetPixel@16\n" ""
         "SetPixel is declared in windows.h but not exported by gdi32.def.")
run_case(no_declaration kernel32/kernel32.def "    ExitProcess@4\n" "    ExitProcess@4\n    ExitThread@4\n"
         "ExitThread is exported by kernel32.def but not declared in windows.h as one of its functions.")
run_case(no_out_of_memory_line user32/window.cpp "W32_OUT_OF_MEMORY(IsZoomed, FALSE)" ""
         "IsZoomed is exported by user32.def but its body is no try block ended by W32_OUT_OF_MEMORY\\(IsZoomed, ...\\).")
run_case(no_body user32/window.cpp "BOOL WINAPI IsZoomed(" "BOOL WINAPI IsZoomedNot("
         "IsZoomed is exported by user32.def but has no body in win32/user32.")
