# The RPM spec, tobrenzel.spec, which the source archive carries (see
# source-archive.cmake), and with it the release's RPM: rpmbuild -tb
# on the source archive, as a packager builds it. The release leaves the
# source RPM to the packager's rpmbuild -ta: rpm stores the spec in it as
# expanded, with the absolute folders of the build, so that two of them
# built in two folders differ.
# The source archive is published beside the home page.
string(REGEX REPLACE "/+$" "" tobrenzel_download "${TOBRENZEL_HOMEPAGE}")
string(APPEND tobrenzel_download /)
set(TOBRENZEL_SPEC ${PROJECT_BINARY_DIR}/tobrenzel.spec)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tobrenzel.spec.in ${TOBRENZEL_SPEC} @ONLY)

function(tobrenzel_rpm archive)
  tobrenzel_find_tool(RPMBUILD rpmbuild)
  if(NOT RPMBUILD)
    tobrenzel_left_out("The RPM is" MISSING rpmbuild PACKAGES rpm)
    return()
  endif()
  # rpmbuild 4.18 cannot read the spec from an archive whose path holds a
  # space, nor build under a _topdir whose path does ("Failed to read spec
  # file", tried with each).
  if(PROJECT_BINARY_DIR MATCHES " ")
    tobrenzel_left_out("The RPM is" REASON "rpmbuild cannot build in a folder whose path holds a space")
    return()
  endif()
  set(topdir ${PROJECT_BINARY_DIR}/rpmbuild)
  set(name tobrenzel-${PROJECT_VERSION}-1)
  # The package goes straight into the release's folder, beside the others,
  # with the documents in /usr/share/doc/tobrenzel as RPM distributions
  # keep them (rpm's own default adds the version). rpmbuild dates it and
  # their files by SOURCE_DATE_EPOCH and leaves the building host's name
  # out. --nodeps: the build dependencies are Debian's packages here, which
  # rpm's database does not know. --without check: the package workflow
  # runs the product's tests before it packs, and .ci/packages runs the
  # spec's %check.
  set(defines
    --define "_topdir ${topdir}"
    --define "_rpmdir ${TOBRENZEL_RELEASE_DIR}"
    --define "_build_name_fmt %{NAME}-%{VERSION}-%{RELEASE}.%{ARCH}.rpm"
    --define "_docdir_fmt %{NAME}"
    --define "use_source_date_epoch_as_buildtime 1"
    --define "clamp_mtime_to_source_date_epoch 1"
    --define "_buildhost reproducible"
    --define "_build_id_links none"
    --define "packager ${tobrenzel_maintainer}")
  set(environment SOURCE_DATE_EPOCH=${TOBRENZEL_SOURCE_DATE_EPOCH})
  if(NOT TOBRENZEL_SOURCE_DATE_EPOCH)
    set(environment --unset=SOURCE_DATE_EPOCH)
  endif()
  execute_process(COMMAND ${RPMBUILD} --eval "%{_arch}" OUTPUT_VARIABLE arch
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  add_custom_command(
    OUTPUT ${TOBRENZEL_RELEASE_DIR}/${name}.${arch}.rpm
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${topdir}
    # Under the usual umask, so that the folders that rpmbuild makes for
    # %doc and %license have the usual modes whatever the user's.
    COMMAND ${CMAKE_COMMAND} -E env ${environment}
            sh -c [[umask 0022 && exec "$@"]] sh
            ${RPMBUILD} -tb --nodeps --without check --quiet ${defines} ${archive}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${topdir}
    DEPENDS ${archive}
    VERBATIM)
  add_custom_target(tobrenzel_rpm ALL DEPENDS ${TOBRENZEL_RELEASE_DIR}/${name}.${arch}.rpm)
  tobrenzel_release_file(${name}.${arch}.rpm)
endfunction()
