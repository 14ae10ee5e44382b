# Headers that nearly every file of a target includes, compiled once per target: a build from
# scratch (CI, ./tobrin.sh) then takes far less time. Off by default because ccache does not cache
# files built with a precompiled header, and incremental builds live on ccache.

# Whether `target` reaches `library`: directly, or through what its tobrin_ dependencies pass on.
function(tobrin_reaches target library out)
  get_target_property(direct ${target} LINK_LIBRARIES)
  set(queue ${direct})
  set(seen)
  set(found FALSE)
  while(queue)
    list(POP_FRONT queue item)
    if(item STREQUAL library)
      set(found TRUE)
      break()
    endif()
    if(TARGET ${item} AND NOT item IN_LIST seen AND item MATCHES "^tobrin_")
      list(APPEND seen ${item})
      get_target_property(passed ${item} INTERFACE_LINK_LIBRARIES)
      if(passed)
        list(APPEND queue ${passed})
      endif()
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(tobrin_precompile_headers)
  foreach(target ${ARGN})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    set(headers <algorithm> <functional> <memory> <optional> <string> <vector>)
    foreach(pair "Qt6::Core|<QObject>;<QString>;<QStringList>;<QList>;<QHash>;<QMap>;<QVariant>;<QDir>;<QFile>;<QFileInfo>;<QJsonDocument>;<QJsonObject>;<QJsonArray>;<QTimer>;<QPointer>"
                 "QCoro6::Core|<qcoro/qcorotask.h>;<qcoro/qcoroasyncgenerator.h>"
                 "Qt6::Widgets|<QWidget>;<QLabel>;<QToolButton>;<QPushButton>;<QMenu>;<QAction>;<QPlainTextEdit>;<QBoxLayout>"
                 "nlohmann_json::nlohmann_json|<nlohmann/json.hpp>"
                 "GTest::gtest|<gtest/gtest.h>"
                 "tobrin_http_test_server|<httplib.h>")
      string(REPLACE "|" ";" parts "${pair}")
      list(POP_FRONT parts library)
      tobrin_reaches(${target} ${library} reaches)
      if(reaches)
        list(APPEND headers ${parts})
      endif()
    endforeach()
    target_precompile_headers(${target} PRIVATE ${headers})
    # GLib and X11 headers must come before Qt's: they use names ("signals", "None") that Qt
    # defines as macros. Their files go without the precompiled headers.
    get_target_property(sources ${target} SOURCES)
    get_target_property(folder ${target} SOURCE_DIR)
    foreach(source ${sources})
      if(source MATCHES "\\.cpp$")
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder} OUTPUT_VARIABLE path)
        file(STRINGS ${path} clashing REGEX "^#include <(gio|glib|X11)/")
        if(clashing)
          set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()
