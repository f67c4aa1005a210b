# Precompiled headers. Every source of ours includes a share of Qt's headers, which cost
# about a third of a test's compile; each tree builds them once per kind of target, and
# every target of that kind reuses them.
#
# The kinds differ in what a target may see: the headless libraries (Qt Core and Gui), the
# widgets on top of them, and the tests and benchmarks (QtTest's case and signal spy) with
# and without widgets. GCC takes a precompiled header only where the macros it was built
# with are defined the same way, and where no macro it reads is defined that was not then.
# So a holder links Qt Core alone and takes the include folders of the other modules without
# their QT_<module>_LIB macros (which only QtTest's qtest.h reads: it stays out), and a test
# kind has a holder in each folder, since QtTest's headers read the QT_TESTCASE_SOURCEDIR of
# the target. A target whose header does not match still builds, only slower (GCC warns,
# -Winvalid-pch).

set(SONQUILL_PCH_CORE
  <algorithm> <atomic> <functional> <memory> <utility> <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDebug> <QDir> <QFile> <QFileInfo> <QHash>
  <QList> <QMap> <QObject> <QPointer> <QProcess> <QRegularExpression> <QSet> <QSettings>
  <QSharedPointer> <QStandardPaths> <QString> <QStringList> <QThread> <QThreadPool>
  <QTimer> <QUrl> <QVariant> <QJsonArray> <QJsonObject> <QJsonDocument> <QElapsedTimer>
  <QMutex> <QAbstractItemModel> <QSortFilterProxyModel> <QXmlStreamReader>
  <QGuiApplication> <QImage> <QPixmap> <QColor> <QIcon>)
set(SONQUILL_PCH_WIDGETS
  <QApplication> <QWidget> <QDialog> <QDialogButtonBox> <QLabel> <QPushButton>
  <QComboBox> <QCheckBox> <QLineEdit> <QTreeView> <QTabWidget> <QMenu> <QAction>
  <QMessageBox> <QFileDialog> <QFrame> <QGroupBox> <QSpinBox> <QMainWindow>)
set(SONQUILL_PCH_TEST
  <QtTest/qtestcase.h> <QtTest/qsignalspy.h> <QTemporaryDir>)

# True in <out> when <target> links <module> (a Qt6:: target) itself or through our
# libraries.
function(sonquill_links_module target module out)
  set(seen "")
  set(todo ${target})
  set(found FALSE)
  while(todo AND NOT found)
    list(POP_FRONT todo t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    if(t STREQUAL module)
      set(found TRUE)
      break()
    endif()
    get_target_property(imported ${t} IMPORTED)
    get_target_property(type ${t} TYPE)
    set(libs "")
    if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(own ${t} LINK_LIBRARIES)
      if(own)
        list(APPEND libs ${own})
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND libs ${iface})
    endif()
    foreach(lib IN LISTS libs)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
      if(NOT lib MATCHES "^\\$<")
        list(APPEND todo ${lib})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The holder of one kind in the current folder: an object library of an empty source whose
# own precompiled header the users reuse. QtTest's headers read QT_TESTCASE_SOURCEDIR,
# which is the folder of the target, so a test kind has a holder in each folder of tests.
function(sonquill_pch_holder kind holder)
  add_library(${holder} OBJECT ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  set_target_properties(${holder} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  target_link_libraries(${holder} PRIVATE Qt6::Core)
  target_include_directories(${holder} PRIVATE
    $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>)
  set(headers ${SONQUILL_PCH_CORE})
  if(kind MATCHES "widgets")
    target_include_directories(${holder} PRIVATE
      $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
    list(APPEND headers ${SONQUILL_PCH_WIDGETS})
  endif()
  if(kind MATCHES "^test")
    target_link_libraries(${holder} PRIVATE Qt6::Test)
    list(APPEND headers ${SONQUILL_PCH_TEST})
  endif()
  target_precompile_headers(${holder} PRIVATE ${headers})
endfunction()

function(sonquill_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    sonquill_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# sonquill_precompile_headers([RECURSE]): the targets of the current folder (and of the
# folders below it with RECURSE) that have no precompiled header yet get that of their
# kind. Call it at the end of a folder whose targets link QtTest; the top folder calls it
# with RECURSE for the libraries and the program.
function(sonquill_precompile_headers)
  if(NOT SONQUILL_PCH)
    return()
  endif()
  cmake_parse_arguments(P "RECURSE" "" "" ${ARGN})
  if(P_RECURSE)
    sonquill_collect_targets(${CMAKE_CURRENT_SOURCE_DIR} targets)
  else()
    get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  endif()
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(MAKE_C_IDENTIFIER "${folder}" folder)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(t MATCHES "^sonquill_pch_"
       OR NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(reused ${t} PRECOMPILE_HEADERS_REUSE_FROM)
    sonquill_links_module(${t} Qt6::Gui gui)
    if(reused OR NOT gui)
      continue()
    endif()
    sonquill_links_module(${t} Qt6::Widgets widgets)
    sonquill_links_module(${t} Qt6::Test test)
    set(kind core)
    if(widgets)
      set(kind widgets)
    endif()
    set(holder sonquill_pch_${kind})
    if(test)
      get_target_property(dir ${t} SOURCE_DIR)
      if(NOT dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
        continue()
      endif()
      set(kind test${kind})
      set(holder sonquill_pch_${kind}_${folder})
    endif()
    if(NOT TARGET ${holder})
      sonquill_pch_holder(${kind} ${holder})
    endif()
    target_precompile_headers(${t} REUSE_FROM ${holder})
  endforeach()
endfunction()
