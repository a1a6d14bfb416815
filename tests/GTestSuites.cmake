# Run after a test program is built (cmake -P): lists its tests and writes CTEST_FILE with one
# ctest test per suite, so that each suite runs in one process. A process per test costs most of
# a sanitizer run on its own start-up.
#
#   cmake -D TEST_EXECUTABLE=... -D CTEST_FILE=... -D TEST_TIMEOUT=... -P GTestSuites.cmake
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
	OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
	message(FATAL_ERROR "can't list the tests of ${TEST_EXECUTABLE}: ${status}")
endif()
set(script "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
	# a suite line starts in column 0 and ends its name with '.'; a typed suite adds "  # TypeParam"
	if(line MATCHES "^([^ #][^ ]*)\\.")
		set(suite "${CMAKE_MATCH_1}")
		string(APPEND script "add_test([=[${suite}]=] [=[${TEST_EXECUTABLE}]=] [=[--gtest_filter=${suite}.*]=])\n")
		string(APPEND script "set_tests_properties([=[${suite}]=] PROPERTIES TIMEOUT ${TEST_TIMEOUT})\n")
	endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
