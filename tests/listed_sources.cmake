# Every source file is named in a CMakeLists.txt (no folder globs its
# sources, so a file that no list names would be left out of the build
# without a word): each .cpp in the CMakeLists.txt of its folder or the
# nearest one above, each fit kept in the tree in the font builder's. Run as
#   cmake -DPT_SOURCE_DIR=DIR -P listed_sources.cmake

set(folders machine platform viewer hangul player fmdriver host tools bench fuzz web tests)
set(faults "")

function(check_named file)
  get_filename_component(dir "${file}" DIRECTORY)
  while(NOT EXISTS "${dir}/CMakeLists.txt" AND NOT dir STREQUAL PT_SOURCE_DIR)
    get_filename_component(dir "${dir}" DIRECTORY)
  endwhile()
  get_filename_component(name "${file}" NAME)
  file(READ "${dir}/CMakeLists.txt" list)
  # The whole name, not the end of a longer one.
  string(REPLACE "." "\\." pattern "${name}")
  if(NOT list MATCHES "(^|[ \t\n/(}])${pattern}([ \t\n)]|$)")
    file(RELATIVE_PATH shown "${PT_SOURCE_DIR}" "${file}")
    file(RELATIVE_PATH list_shown "${PT_SOURCE_DIR}" "${dir}/CMakeLists.txt")
    set(faults "${faults}  ${shown} is not named in ${list_shown}\n" PARENT_SCOPE)
  endif()
endfunction()

foreach(folder IN LISTS folders)
  file(GLOB_RECURSE sources "${PT_SOURCE_DIR}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    # The web page's dependencies installed by npm are not ours.
    if(NOT source MATCHES "/node_modules/")
      check_named("${source}")
    endif()
  endforeach()
endforeach()
file(GLOB fits "${PT_SOURCE_DIR}/tools/fontbuild/fit-cache/*.bin")
foreach(fit IN LISTS fits)
  check_named("${fit}")
endforeach()

if(faults)
  message(FATAL_ERROR "Files no CMakeLists.txt names:\n${faults}")
endif()
