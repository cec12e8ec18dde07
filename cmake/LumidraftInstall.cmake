# Installs the libraries, the headers and a CMake package so that an experiment can say
# find_package(Lumidraft) and link Lumidraft::lumidraft Lumidraft::main.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(_lumidraft_targets lumidraft)
if(TARGET lumidraft_main)
  list(APPEND _lumidraft_targets lumidraft_main)
endif()
install(TARGETS ${_lumidraft_targets} EXPORT LumidraftTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The headers an experiment uses: lumidraft.h and what it includes, nothing else. Internal headers
# (the platform seam, the records' and run's machinery, test hooks in *_internal.h) stay in the
# build. tests/install checks that this list is exactly what lumidraft.h needs.
set(LUMIDRAFT_PUBLIC_HEADERS
  lumidraft.h
  app/launch.h
  app/startup.h
  audio/sound.h
  canvas/active_canvas.h
  canvas/canvas.h
  canvas/cursor_overlay.h
  canvas/flip_record.h
  console/adjustable_variable.h
  console/console_display.h
  console/experiment_runner.h
  console/variable_registry.h
  core/exception.h
  core/participant.h
  events/key_events.h
  files/csv_text.h
  files/raw_file.h
  geometry/color.h
  geometry/point.h
  geometry/range.h
  geometry/rectangle.h
  image/image.h
  matrix/matrix.h
  matrix/matrix_expression.h
  platform/input.h
  procedures/condition.h
  procedures/quest.h
  procedures/shuffle.h
  procedures/staircase.h
  procedures/trial_list.h
  records/data_file.h
  stimuli/dots.h
  stimuli/grating.h
  timing/clock.h
  timing/random.h
  waves/angle.h
  waves/waveform.h
)
foreach(header ${LUMIDRAFT_PUBLIC_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION include/lumidraft/${folder})
endforeach()
if(TARGET lumidraft-demo)
  install(TARGETS lumidraft-demo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT LumidraftTargets NAMESPACE Lumidraft:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Lumidraft)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/LumidraftConfig.cmake.in
  ${PROJECT_BINARY_DIR}/LumidraftConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Lumidraft)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/LumidraftConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/LumidraftConfig.cmake ${PROJECT_BINARY_DIR}/LumidraftConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Lumidraft)
