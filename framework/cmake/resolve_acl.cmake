# The permission resolver: a host tool that turns permission catalogues and permission
# sets into a compiled table of allowed and denied page commands (see the comment at
# the top of tools/resolve_acl/main.cpp for the file formats and the resolution order).
#
# Cross builds: the tool must run on the build machine, so a build whose targets cannot
# run there (for example Windows binaries built with mingw-w64 on Linux) sets
#   -DFW_RESOLVE_ACL_EXECUTABLE=/path/to/a/native/resolve_acl
# to run that executable instead of building one. Build it once with a native
# configuration of this tree (target `resolve_acl`).

set(FW_RESOLVE_ACL_EXECUTABLE "" CACHE FILEPATH
  "A resolve_acl that runs on the build machine, used instead of building one (for cross builds)")

if(NOT FW_RESOLVE_ACL_EXECUTABLE)
  file(GLOB resolve_acl_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../tools/resolve_acl/*.cpp)
  add_executable(resolve_acl ${resolve_acl_sources})
  target_link_libraries(resolve_acl PRIVATE url nlohmann_json::nlohmann_json qm_warnings)
  # The tool links no framework library, but shares its header-only SAX base.
  target_include_directories(resolve_acl PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../core/include)
endif()

# The framework's own catalogues: every application may grant their permissions
# (referred to as "<prefix>:<identifier>", e.g. "event:allow-listen"), so they are
# always read. Kept in a variable that is global to the function below.
set(FW_FRAMEWORK_PERMISSION_CATALOGUES
  ${CMAKE_CURRENT_LIST_DIR}/../permissions/event.json
  ${CMAKE_CURRENT_LIST_DIR}/../permissions/window.json
  ${CMAKE_CURRENT_LIST_DIR}/../permissions/deep_link.json
  ${CMAKE_CURRENT_LIST_DIR}/../permissions/opener.json)
set_property(GLOBAL PROPERTY FW_FRAMEWORK_PERMISSION_CATALOGUES "${FW_FRAMEWORK_PERMISSION_CATALOGUES}")

# fw_resolve_acl(TARGET <target> OUTPUT_NAME <name> FUNCTION <qualified function>
#                CATALOGUES <files...> SETS <files...> ACTIVE <set identifiers...>)
#
# Resolves the ACTIVE permission sets into <build dir>/<name>.cpp, which defines
# `fw::AclSpecs <qualified function>()`, and adds it to <target>. CATALOGUES are the
# application's own catalogues; the framework's are added to them. Relative paths are
# taken from the calling directory. The file is regenerated when an input or the tool
# changes; any malformed input fails the build with the tool's message. Command names
# are declared where the code registers them, nowhere here: the specs list every name
# the catalogues use, for the program's tests to hold against its builder's
# command_names().
function(fw_resolve_acl)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;OUTPUT_NAME;FUNCTION" "CATALOGUES;SETS;ACTIVE")
  foreach(required TARGET OUTPUT_NAME FUNCTION SETS ACTIVE)
    if(NOT arg_${required})
      message(FATAL_ERROR "fw_resolve_acl: ${required} is required")
    endif()
  endforeach()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "fw_resolve_acl: unexpected arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()

  get_property(framework_catalogues GLOBAL PROPERTY FW_FRAMEWORK_PERMISSION_CATALOGUES)
  set(inputs)
  set(arguments)
  foreach(file IN LISTS framework_catalogues arg_CATALOGUES)
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    list(APPEND inputs ${file})
    list(APPEND arguments --catalogue ${file})
  endforeach()
  foreach(file IN LISTS arg_SETS)
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    list(APPEND inputs ${file})
    list(APPEND arguments --set ${file})
  endforeach()
  foreach(id IN LISTS arg_ACTIVE)
    list(APPEND arguments --active ${id})
  endforeach()

  if(FW_RESOLVE_ACL_EXECUTABLE)
    set(tool ${FW_RESOLVE_ACL_EXECUTABLE})
    set(tool_dependency ${FW_RESOLVE_ACL_EXECUTABLE})
  else()
    set(tool $<TARGET_FILE:resolve_acl>)
    set(tool_dependency resolve_acl)
  endif()

  list(JOIN arg_ACTIVE " " active_text)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${arg_OUTPUT_NAME}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${tool} --output ${output} --function ${arg_FUNCTION} ${arguments}
    DEPENDS ${inputs} ${tool_dependency}
    COMMENT "Resolving permission sets ${active_text} into ${arg_OUTPUT_NAME}.cpp"
    VERBATIM)
  target_sources(${arg_TARGET} PRIVATE ${output})
endfunction()
