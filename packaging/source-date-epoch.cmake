# SPDX-License-Identifier: MIT
# SOURCE_DATE_EPOCH, which dates every time stamp of the packages: the
# environment's when set, else the time of the last commit of the checkout
# ZUSDK_SOURCE_DIR, so that two builds of one commit give the same bytes
# wherever they are made. Included by deb-setup.cmake; run on its own
# (cmake -DZUSDK_SOURCE_DIR=DIR -P source-date-epoch.cmake) it prints the
# value it finds.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} OR "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  execute_process(
    COMMAND git -C "${ZUSDK_SOURCE_DIR}" log -1 --format=%ct
    OUTPUT_VARIABLE zusdk_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_VARIABLE zusdk_git_error ERROR_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE zusdk_git_status)
  # git (2.35.2 on) reads no repository another user owns, lest its
  # configuration run that user's commands.
  if(zusdk_git_error MATCHES "safe\\.directory")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is unset and git refuses to read the history of "
                        "${ZUSDK_SOURCE_DIR}, which another user owns (git's safe.directory check). "
                        "Mark the checkout safe (git config --global --add safe.directory "
                        "${ZUSDK_SOURCE_DIR}), build as its owner, or set SOURCE_DATE_EPOCH to date "
                        "the packages")
  elseif(NOT zusdk_git_status EQUAL 0 OR NOT zusdk_epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is unset and ${ZUSDK_SOURCE_DIR} has no git history to "
                        "take it from (git: ${zusdk_git_status}); set it to date the packages")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${zusdk_epoch}")
endif()
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  message("SOURCE_DATE_EPOCH=$ENV{SOURCE_DATE_EPOCH}")
endif()
