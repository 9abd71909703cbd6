# The package's version, kept in one place: the newest entry of packaging/changelog names the release being made (or
# the last one made). A build from a git checkout whose HEAD is not that release's tag says which commit it is, in a
# form apt and dpkg order correctly (Debian's '~' sorts before anything, '+' after):
#
#   tag v<V> is HEAD                  <V>                          the release itself
#   no tag v<V> yet                   <V>~git<date>.<time>.<hash>  above the release before it, below <V>
#   tag v<V> made, HEAD after it      <V>+git<date>.<time>.<hash>  above <V>, below the next release
#
# <date>.<time> is the commit's time in UTC, so later commits sort later; <hash> names the commit. Outside a git
# checkout (a source tarball) or without git, the version is <V>.
#
# Included by the build; also runs alone, for the tests:
#   cmake -DSOURCE_DIR=<checkout> -P cmake/Version.cmake     prints the version, a blank, and the commit's date
#                                                            (as a changelog wants it; empty for a release)

# The version of the newest entry of a Debian changelog, in outVar; fails when there is none.
function(myh_changelog_version changelog outVar)
    file(STRINGS ${changelog} first LIMIT_COUNT 1)
    if(NOT first MATCHES "^[a-z0-9][a-z0-9.+-]* \\(([0-9][A-Za-z0-9.+~:-]*)\\) ")
        message(FATAL_ERROR "${changelog}: no version in its first line")
    endif()
    set(${outVar} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

function(myh_git sourceDir outVar)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC LC_ALL=C git -C ${sourceDir} ${ARGN}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0)
        set(output "")
    endif()
    set(${outVar} "${output}" PARENT_SCOPE)
endfunction()

# The package version of the checkout in sourceDir (outVersion) and, for a build between releases, the commit's date
# as a changelog entry gives it (outDate; empty for a release).
function(myh_package_version sourceDir outVersion outDate)
    myh_changelog_version(${sourceDir}/packaging/changelog release)
    set(${outVersion} ${release} PARENT_SCOPE)
    set(${outDate} "" PARENT_SCOPE)
    find_program(MYH_GIT git)
    if(NOT MYH_GIT)
        return()
    endif()
    # Only the checkout the sources are the top of: a tarball unpacked inside another repository is no checkout.
    myh_git(${sourceDir} top rev-parse --show-toplevel)
    file(REAL_PATH "${sourceDir}" sourceReal)
    if(top STREQUAL "")
        return()
    endif()
    file(REAL_PATH "${top}" topReal)
    if(NOT topReal STREQUAL sourceReal)
        return()
    endif()
    myh_git(${sourceDir} head rev-parse --verify -q HEAD)
    if(head STREQUAL "")
        return()
    endif()
    myh_git(${sourceDir} tagged rev-parse --verify -q "refs/tags/v${release}^{commit}")
    if(tagged STREQUAL head)
        return()
    endif()
    set(mark "~")
    if(NOT tagged STREQUAL "")
        execute_process(COMMAND git -C ${sourceDir} merge-base --is-ancestor ${tagged} ${head}
            RESULT_VARIABLE after OUTPUT_QUIET ERROR_QUIET)
        if(after EQUAL 0)
            set(mark "+")
        endif()
    endif()
    myh_git(${sourceDir} stamp log -1 --format=%cd --date=format-local:%Y%m%d.%H%M%S HEAD)
    myh_git(${sourceDir} hash rev-parse --short=7 HEAD)
    myh_git(${sourceDir} date log -1 "--format=%cd" "--date=format-local:%a, %d %b %Y %H:%M:%S +0000" HEAD)
    set(${outVersion} "${release}${mark}git${stamp}.${hash}" PARENT_SCOPE)
    set(${outDate} "${date}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    if(NOT SOURCE_DIR)
        message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<checkout> -P ${CMAKE_CURRENT_LIST_FILE}")
    endif()
    myh_package_version(${SOURCE_DIR} version date)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${version} ${date}")
endif()
