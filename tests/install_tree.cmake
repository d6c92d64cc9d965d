# Makes a fresh installation tree for the end-to-end tests.
file(REMOVE_RECURSE "${HOME}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BIN}" --prefix "${HOME}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installing into ${HOME} failed")
endif()
