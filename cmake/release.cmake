# Reading the release table (packaging/release.json, read into PLUGINS_RELEASE by the top
# CMakeLists.txt): the field of the platform this build makes, the servers and the programs it
# ships.

# Sets OUT to FIELD of the table's platform named PLUGINS_RELEASE_PLATFORM, or to "" when this
# build makes no release platform or the platform has no such field.
function(plugins_release_field out field)
  set(${out} "" PARENT_SCOPE)
  if(NOT PLUGINS_RELEASE_PLATFORM)
    return()
  endif()
  string(JSON count LENGTH "${PLUGINS_RELEASE}" platforms)
  math(EXPR last "${count} - 1")
  foreach(k RANGE ${last})
    string(JSON name GET "${PLUGINS_RELEASE}" platforms ${k} name)
    if(name STREQUAL PLUGINS_RELEASE_PLATFORM)
      string(JSON value ERROR_VARIABLE missing GET "${PLUGINS_RELEASE}" platforms ${k} ${field})
      if(NOT missing)
        set(${out} "${value}" PARENT_SCOPE)
      endif()
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "PLUGINS_RELEASE_PLATFORM ${PLUGINS_RELEASE_PLATFORM} is not a platform of "
    "packaging/release.json")
endfunction()

# Sets OUT to the table's top-level string FIELD.
function(plugins_release_get out field)
  string(JSON value GET "${PLUGINS_RELEASE}" ${field})
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# The servers, by name, in the table's order; and every shipped program: the servers, then the
# tools.
set(PLUGINS_SERVERS "")
string(JSON plugins_server_count LENGTH "${PLUGINS_RELEASE}" servers)
math(EXPR plugins_last_server "${plugins_server_count} - 1")
foreach(k RANGE ${plugins_last_server})
  string(JSON name GET "${PLUGINS_RELEASE}" servers ${k} name)
  list(APPEND PLUGINS_SERVERS ${name})
endforeach()
set(PLUGINS_PROGRAMS ${PLUGINS_SERVERS})
string(JSON plugins_tool_count LENGTH "${PLUGINS_RELEASE}" tools)
math(EXPR plugins_last_tool "${plugins_tool_count} - 1")
foreach(k RANGE ${plugins_last_tool})
  string(JSON name GET "${PLUGINS_RELEASE}" tools ${k})
  list(APPEND PLUGINS_PROGRAMS ${name})
endforeach()
