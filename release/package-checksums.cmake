# Run by cpack after each package it makes: SHA256SUMS, in the format that
# sha256sum -c reads, for every package of this version in the folder,
# whichever step made it. The package just made is not there yet but in
# cpack's own folder, under the same name. Where no .deb is made, cpack
# runs this alone, with the packages' folder in CPACK_TOBRENZEL_PACKAGES.
set(folder ${CPACK_PACKAGE_DIRECTORY})
set(made ${CPACK_PACKAGE_FILES})
if(CPACK_TOBRENZEL_PACKAGES)
  set(folder ${CPACK_TOBRENZEL_PACKAGES})
  set(made "")
endif()
file(GLOB packages ${folder}/${CPACK_PACKAGE_NAME}[-_]${CPACK_PACKAGE_VERSION}[-_.]*)
set(names "")
foreach(package IN LISTS made packages)
  get_filename_component(name ${package} NAME)
  list(FIND names ${name} known)
  if(known EQUAL -1)
    list(APPEND names ${name})
    set(path_${name} ${package})
  endif()
endforeach()
list(SORT names)
set(sums "")
foreach(name IN LISTS names)
  file(SHA256 ${path_${name}} sum)
  string(APPEND sums "${sum}  ${name}\n")
endforeach()
file(WRITE ${folder}/SHA256SUMS "${sums}")
