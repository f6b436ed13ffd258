# Run by cpack after each package it makes: the members of the .deb's ar
# archive carry the modes that cpack's umask gave the files it packed (0664
# under umask 0002, measured with the two clones of .ci/packages); they get
# 0644, as dpkg-deb writes them, so the .deb does not depend on the umask.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "[.]deb$")
    continue()
  endif()
  file(SIZE ${package} size)
  # After the magic "!<arch>\n", each member is a 60-byte header (its mode
  # in octal at byte 40, its size in decimal at byte 48) and its data,
  # padded to an even length.
  set(offset 8)
  while(offset LESS size)
    file(READ ${package} header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 member_size)
    string(STRIP "${member_size}" member_size)
    math(EXPR mode_at "${offset} + 40")
    execute_process(
      COMMAND sh -c [[printf '100644  ' | dd of="$1" bs=1 seek="$2" conv=notrunc status=none]]
              sh ${package} ${mode_at}
      COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR offset "${offset} + 60 + ${member_size} + ${member_size} % 2")
  endwhile()
endforeach()
