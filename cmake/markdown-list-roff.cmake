# zantbug_markdown_list_roff(FILE VAR): the list of FILE between the lines
# "<!-- claims..." and "<!-- end of claims -->" as manual-page text in VAR,
# so that a page and its manual say the same from one source. The list is
# of the plain kind docs/ writes: "- " items, continued by lines indented
# two spaces, with **bold**, `code` and [links](url) inline.
function(zantbug_markdown_list_roff file var)
    file(READ ${file} md)
    string(FIND "${md}" "<!-- claims" begin)
    string(FIND "${md}" "<!-- end of claims -->" end)
    if(begin LESS 0 OR end LESS begin)
        message(FATAL_ERROR "${file} has no list between <!-- claims ... --> and <!-- end of claims -->")
    endif()
    string(SUBSTRING "${md}" ${begin} -1 list)
    math(EXPR length "${end} - ${begin}")
    string(SUBSTRING "${md}" ${begin} ${length} list)
    string(REGEX REPLACE "^<!--[^\n]*\n" "" list "${list}")
    # roff's own characters first, then the inline marks.
    string(REPLACE "\\" "\\e" list "${list}")
    string(REGEX REPLACE "\\*\\*([^*]+)\\*\\*" "\\\\fB\\1\\\\fR" list "${list}")
    string(REGEX REPLACE "`([^`]+)`" "\\\\fB\\1\\\\fR" list "${list}")
    string(REGEX REPLACE "\\[([^]]+)\\]\\([^)]+\\)" "\\1" list "${list}")
    # Items and their continuations; a line that would start with a roff
    # control character is guarded.
    string(REGEX REPLACE "(^|\n)- " "\\1.IP \\\\(bu 2\n" list "${list}")
    string(REGEX REPLACE "\n  +" "\n" list "${list}")
    string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" list "${list}")
    string(REGEX REPLACE "\n\\\\&(\\.IP )" "\n\\1" list "${list}")
    string(STRIP "${list}" list)
    set(${var} "${list}" PARENT_SCOPE)
endfunction()
