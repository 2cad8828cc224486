# The folders of src/ are layers (README.md, "Layout"), each including only
# from those below it. Reads the `#include "..."` lines of every source and
# header under SOURCE_DIR and stops, naming file, include and rule, on an
# include from a lower layer into a higher one or sideways between two
# folders of one layer (but for the two sideways includes below). On success
# touches STAMP, when given.
#   cmake -DSOURCE_DIR=<src> [-DSTAMP=<file>] -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)

set(layer_order "core ← grids ← app/base ← tables ← control ← the sub-models (meteo, evapo, "
                "snow, unsatzon, topmodel, lateral, routing) ← app ← app/vzo, app/vcz")
string(JOIN "" layer_order ${layer_order})
# folder=layer, the lowest layer 0.
set(layers core=0 grids=1 app/base=2 tables=3 control=4 meteo=5 evapo=5 snow=5 unsatzon=5
           topmodel=5 lateral=5 routing=5 app=6 app/vzo=7 app/vcz=7)
# The only includes between two folders of one layer: evapotranspiration and
# interception read the snow model's settings, the groundwater and irrigation
# the routing's channels.
set(sideways evapo>snow lateral>routing)

foreach(entry IN LISTS layers)
  string(REPLACE "=" ";" pair ${entry})
  list(GET pair 0 folder)
  list(GET pair 1 layer)
  set(layer_of_${folder} ${layer})
endforeach()

# The folder of a path relative to src/: its first part, or for app/ the
# program folder or the base below it.
function(layer_folder path out)
  if(path MATCHES "^app/(base|vzo|vcz)/")
    set(${out} app/${CMAKE_MATCH_1} PARENT_SCOPE)
  elseif(path MATCHES "^([^/]+)/")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers.cmake: SOURCE_DIR (the src/ folder) is not set")
endif()
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.h)
list(SORT files)
set(faults)
foreach(file IN LISTS files)
  layer_folder(${file} from)
  if(from STREQUAL "" OR NOT DEFINED layer_of_${from})
    list(APPEND faults " src/${file}: its folder has no layer (give it one in "
                       "cmake/check_layers.cmake and README.md, Layout)\n")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" included "${line}")
    layer_folder(${included} to)
    # A name without a folder is the including file's neighbour.
    if(to STREQUAL "" OR to STREQUAL from)
      continue()
    endif()
    set(where " src/${file} includes \"${included}\"")
    if(NOT DEFINED layer_of_${to})
      list(APPEND faults "${where}: src/${to}/ is no layer of src/\n")
    elseif(layer_of_${from} LESS layer_of_${to})
      list(APPEND faults "${where}: ${from} lies in a lower layer than ${to} and may not "
                         "include from it\n")
    elseif(layer_of_${from} EQUAL layer_of_${to} AND NOT "${from}>${to}" IN_LIST sideways)
      list(APPEND faults "${where}: ${from} and ${to} lie in one layer, and the only includes "
                         "within a layer are evapo -> snow and lateral -> routing\n")
    endif()
  endforeach()
endforeach()

if(faults)
  string(JOIN "" text ${faults})
  # Lines that begin with a space are printed as they are, unwrapped.
  message(FATAL_ERROR "The includes of src/ break its layers:\n${text}Each folder of src/ "
                      "includes only from the layers below it: ${layer_order} (README.md, "
                      "Layout).")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
