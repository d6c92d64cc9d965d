# Makes a fresh installation tree for the end-to-end tests.
file(REMOVE_RECURSE "${HOME}")
# Stripped unless a sanitizer wants the symbols for its reports: the tests
# copy this tree once a case, and the programs' debug information is nine
# tenths of it.
if(STRIP)
  set(strip --strip)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BIN}" --prefix "${HOME}" ${strip}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installing into ${HOME} failed")
endif()
