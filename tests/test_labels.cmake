# Labels for the tests GoogleTest finds in one executable, given per source file.
#
# gtest_discover_tests gives one set of properties to every test it finds, and what a test does
# (a unit of one process, a whole job, one that runs workers) is known by its file, not by its
# executable. So each file's suites are read from its TEST, TEST_F and TEST_P lines, and the
# executable is discovered once for each set of labels, filtered to the suites that carry it.

# The suites of the test file FILE (relative to this folder), in OUT.
function(suites_of_test_file file out)
  file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/${file} lines REGEX "^TEST(_F|_P)?\\(")
  set(suites)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^TEST(_F|_P)?\\( *([A-Za-z0-9_]+).*" "\\2" suite "${line}")
    list(APPEND suites ${suite})
  endforeach()
  list(REMOVE_DUPLICATES suites)
  set(${out} ${suites} PARENT_SCOPE)
endfunction()

# discover_labelled_tests(TARGET FILES TABLE [gtest_discover_tests options… PROPERTIES …])
# FILES: the test files of TARGET; TABLE: a string per file, "FILE LABEL… [SUITE=LABEL,LABEL…]".
# Every file of FILES needs its row, and every row a file: a test without labels would be one that
# no `ctest -L` runs. The options after TABLE go to every gtest_discover_tests call.
function(discover_labelled_tests target files table)
  set(label_sets)
  foreach(row IN LISTS table)
    separate_arguments(words UNIX_COMMAND "${row}")
    list(POP_FRONT words file)
    if(NOT file IN_LIST files)
      message(FATAL_ERROR "tests/: labels are given for ${file}, which is no test file of ${target}")
    endif()
    set(labelled_${file} TRUE)
    set(file_labels)
    set(suite_labels)
    foreach(word IN LISTS words)
      if(word MATCHES "^([A-Za-z0-9_]+)=(.+)$")
        list(APPEND suite_labels "${CMAKE_MATCH_1}=${CMAKE_MATCH_2}")
      else()
        list(APPEND file_labels ${word})
      endif()
    endforeach()
    suites_of_test_file(${file} suites)
    foreach(suite IN LISTS suites)
      set(labels ${file_labels})
      foreach(given IN LISTS suite_labels)
        if(given MATCHES "^${suite}=(.+)$")
          string(REPLACE "," ";" labels "${CMAKE_MATCH_1}")
        endif()
      endforeach()
      list(SORT labels)
      string(REPLACE ";" "," label_set "${labels}")
      if(DEFINED label_set_of_${suite} AND NOT label_set_of_${suite} STREQUAL label_set)
        message(FATAL_ERROR "tests/: the suite ${suite} is in ${file} and ${file_of_${suite}} with other labels: "
          "give one of them another name")
      endif()
      set(label_set_of_${suite} ${label_set})
      set(file_of_${suite} ${file})
      list(APPEND suites_labelled_${label_set} ${suite})
      list(APPEND label_sets ${label_set})
    endforeach()
  endforeach()
  foreach(file IN LISTS files)
    if(NOT labelled_${file})
      message(FATAL_ERROR "tests/${file} has no labels: give it its row in the table of labels of tests/CMakeLists.txt")
    endif()
  endforeach()

  list(REMOVE_DUPLICATES label_sets)
  foreach(label_set IN LISTS label_sets)
    set(filter)
    foreach(suite IN LISTS suites_labelled_${label_set})
      # A parameterised suite's tests are named INSTANTIATION/SUITE.TEST/CASE.
      list(APPEND filter "${suite}.*" "*/${suite}.*")
    endforeach()
    list(REMOVE_DUPLICATES filter)
    list(JOIN filter ":" filter)
    # The labels are set once the tests are known, from the list the discovery fills in: a
    # list of labels does not pass whole through gtest_discover_tests' PROPERTIES.
    string(MAKE_C_IDENTIFIER "${target}_labelled_${label_set}" test_list)
    gtest_discover_tests(${target} TEST_FILTER "${filter}" TEST_LIST ${test_list} ${ARGN})
    string(REPLACE "," ";" labels "${label_set}")
    set(label_file ${CMAKE_CURRENT_BINARY_DIR}/${test_list}.cmake)
    file(WRITE ${label_file} "if(${test_list})\n  set_tests_properties(\${${test_list}} PROPERTIES LABELS \"${labels}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
  endforeach()
endfunction()
