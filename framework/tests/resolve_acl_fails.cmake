# cmake -DTOOL=<resolve_acl> -DOUTPUT=<file> -DEXPECT=<text> -DARGS=<arg|arg|...> -P resolve_acl_fails.cmake
#
# Passes when resolve_acl rejects its input the way a build needs it to: exit code 1
# (not a crash, not a usage error), a message holding EXPECT, and no output file left
# behind for the build to compile.

string(REPLACE "|" ";" arguments "${ARGS}")
file(REMOVE "${OUTPUT}")
execute_process(
  COMMAND "${TOOL}" --output "${OUTPUT}" ${arguments}
  RESULT_VARIABLE exit_code
  ERROR_VARIABLE messages)

if(NOT exit_code STREQUAL "1")
  message(FATAL_ERROR "expected exit code 1, got '${exit_code}'; stderr:\n${messages}")
endif()
string(FIND "${messages}" "${EXPECT}" position)
if(position EQUAL -1)
  message(FATAL_ERROR "expected a message containing '${EXPECT}'; stderr:\n${messages}")
endif()
if(EXISTS "${OUTPUT}" OR EXISTS "${OUTPUT}.tmp")
  message(FATAL_ERROR "the rejected run left ${OUTPUT} behind")
endif()
