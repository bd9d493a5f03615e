# The arrows between the folders, kept by the build: each folder's sources
# include headers only from the folders listed for it. The programs reach
# the machine only through platform/; the machine knows nothing above it;
# PLOM's and TALVO's code never meet; TALVO's input checks read songs and
# banks with the tools' own readers. Run as
#   cmake -DPT_SOURCE_DIR=DIR -P include_directions.cmake
# Folders not listed (tests, bench, fuzz, web) may include anything.

# folder | the folders its includes may come from
set(rules
  "machine/core|machine/core"
  "machine/opl|machine/core machine/opl"
  "machine/video|machine/core machine/video"
  "platform|platform machine"
  "viewer|viewer hangul platform"
  "hangul|hangul platform"
  "player|player fmdriver platform"
  "fmdriver|fmdriver platform"
  "host/runner|host/runner machine platform"
  "host/common|host/common"
  "host/plom|host/common host/runner host/plom machine platform viewer hangul"
  "host/talvo|host/common host/runner host/talvo machine platform player fmdriver tools/bnktool tools/midi2ims"
  "host/opl|host/common host/opl machine"
  "tools|host/common tools")

set(faults "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 allowed)
  string(REPLACE " " ";" allowed "${allowed}")
  file(GLOB_RECURSE sources "${PT_SOURCE_DIR}/${folder}/*.cpp" "${PT_SOURCE_DIR}/${folder}/*.h")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      set(ok FALSE)
      foreach(prefix IN LISTS allowed)
        string(FIND "${header}" "${prefix}/" at)
        if(at EQUAL 0)
          set(ok TRUE)
        endif()
      endforeach()
      if(NOT ok)
        file(RELATIVE_PATH name "${PT_SOURCE_DIR}" "${source}")
        string(APPEND faults "  ${name} includes ${header} (${folder}/ may include from: ${allowed})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes against the folders' arrows:\n${faults}")
endif()
