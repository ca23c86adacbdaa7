# The layer plan, checked: every file under SRC (a folder per room) includes only headers of
# its own room and of the rooms below it. Run as
#   cmake -DSRC=<src folder> -P CheckLayers.cmake
# and fails, naming each file and include, when a file includes upwards or sideways. The build
# runs it on src/ every time (target kestrova_layers), so such an include fails the build.
#
#   base                       the error type, local texts, the code page
#   cipher, service            DES; the HTTP transport, the protocol and the reply grammar
#   core                       the client core: state, settings, configuration, the record
#   platform                   our layers over each desktop
#   account lookup records mall    the dialogs and pages (each its own room)
#   app                        the main window and the program
#   webengine                  the browser module: the platform's interface to it only
cmake_minimum_required(VERSION 3.21)
set(allowed_base base)
set(allowed_cipher base cipher)
set(allowed_service base service)
set(allowed_core base cipher service core)
set(allowed_platform base cipher service core platform)
foreach(room account lookup records mall)
  set(allowed_${room} base cipher service core platform ${room})
endforeach()
set(allowed_app base cipher service core platform account lookup records mall app)
set(allowed_webengine platform webengine)
set(rooms base cipher service core platform account lookup records mall app webengine)

if(NOT SRC OR NOT IS_DIRECTORY "${SRC}")
  message(FATAL_ERROR "CheckLayers: SRC must name the source folder")
endif()
set(faults "")
file(GLOB_RECURSE files RELATIVE "${SRC}" "${SRC}/*.h" "${SRC}/*.cpp")
foreach(file ${files})
  string(REGEX MATCH "^[^/]+" room "${file}")
  if(NOT file MATCHES "/")
    continue()  # files at the top of src/ belong to no room
  endif()
  if(NOT room IN_LIST rooms)
    list(APPEND faults "${file}: the folder '${room}' is in no layer")
    continue()
  endif()
  file(STRINGS "${SRC}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
    if(NOT header MATCHES "/")
      continue()  # beside the file itself, or generated for it (ui_*.h, *.moc)
    endif()
    string(REGEX MATCH "^[^/]+" target_room "${header}")
    if(NOT target_room IN_LIST allowed_${room})
      list(JOIN allowed_${room} ", " may_use)
      list(APPEND faults "${file}: includes \"${header}\" (${room} may use ${may_use})")
    endif()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes against the layer plan:\n  ${text}")
endif()
