# The words an installed text uses for where things are, from the data
# folder DATADIR (absolute): ZANTBUG_DATADIR and ZANTBUG_DOCDIR as they are
# (in a manual page, ROFF, with each backslash escaped), and
# ZANTBUG_DATADIR_SHELL, the data folder as one word of a shell command,
# quoted where the path holds anything but letters, digits and / . _ + -.
# Read when configuring and again by cmake --install.
function(zantbug_text_paths datadir roff)
    set(shell "${datadir}")
    if(NOT shell MATCHES "^[-A-Za-z0-9/._+]*$")
        string(REPLACE "'" "'\\''" shell "${shell}")
        set(shell "'${shell}'")
    endif()
    set(doc "${datadir}/doc/zantbug")
    if(roff)
        foreach(var datadir doc shell)
            string(REPLACE "\\" "\\e" ${var} "${${var}}")
        endforeach()
    endif()
    set(ZANTBUG_DATADIR "${datadir}" PARENT_SCOPE)
    set(ZANTBUG_DOCDIR "${doc}" PARENT_SCOPE)
    set(ZANTBUG_DATADIR_SHELL "${shell}" PARENT_SCOPE)
endfunction()
