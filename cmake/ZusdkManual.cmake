# SPDX-License-Identifier: MIT
# Manual pages, each kept in the source beside what it documents and filled
# in when configured: the version from project(), the date from the latest
# entry of the changelog, so every page and the changelog agree.
#
#   zu_manual_page(PAGE COMPONENT)        configure PAGE (name.N), and install it
#                                         when install rules are wanted
#   zu_manual_example(VARIABLE FILE)      FILE as roff text, for an EXAMPLES section

file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog.in zu_changelog_trailers REGEX "^ -- ")
list(GET zu_changelog_trailers 0 zu_latest_trailer)
# " -- NAME <ADDRESS>  Fri, 25 Dec 2026 00:00:00 +0000", as dpkg writes it.
if(NOT zu_latest_trailer MATCHES
   "  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) [0-9:]+ [+-][0-9]+$")
  message(FATAL_ERROR "packaging/changelog.in: no date in its latest entry's trailer line: "
                      "${zu_latest_trailer}")
endif()
set(zu_day ${CMAKE_MATCH_1})
set(zu_year ${CMAKE_MATCH_3})
set(zu_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND zu_months ${CMAKE_MATCH_2} zu_month)
if(zu_month EQUAL -1)
  message(FATAL_ERROR "packaging/changelog.in: no month ${CMAKE_MATCH_2}")
endif()
math(EXPR zu_month "${zu_month} + 1")
if(zu_month LESS 10)
  set(zu_month 0${zu_month})
endif()
if(zu_day LESS 10)
  set(zu_day 0${zu_day})
endif()
set(ZUSDK_MANUAL_DATE ${zu_year}-${zu_month}-${zu_day})
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/packaging/changelog.in)

# The pages as installed, by section, for the tests.
set(ZUSDK_MANUAL_DIR ${PROJECT_BINARY_DIR}/man)

function(zu_manual_page page component)
  get_filename_component(name ${page} NAME)
  if(NOT name MATCHES "\\.([1-8])$")
    message(FATAL_ERROR "${page}: a manual page is named NAME.SECTION")
  endif()
  set(section ${CMAKE_MATCH_1})
  set(built ${ZUSDK_MANUAL_DIR}/man${section}/${name})
  configure_file(${page} ${built} @ONLY)
  if(ZUSDK_INSTALL)
    install(FILES ${built} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
            COMPONENT ${component})
  endif()
endfunction()

# The file's text from its first line after the licence line, with what roff
# would read as a request or an escape made literal.
function(zu_manual_example variable file)
  file(READ ${file} text)
  string(REGEX REPLACE "^[^\n]*SPDX-License-Identifier[^\n]*\n" "" text "${text}")
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  set(${variable} "${text}" PARENT_SCOPE)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
endfunction()
