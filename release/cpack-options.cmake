# Read by cpack before it makes each package.

# Every time in the packages is the commit's: MinGW-w64's strip writes it
# as the Windows program's time stamp. The .zip's times, which are local
# times, are taken in UTC.
if(DEFINED CPACK_TOBRENZEL_SOURCE_DATE_EPOCH AND NOT CPACK_TOBRENZEL_SOURCE_DATE_EPOCH STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_TOBRENZEL_SOURCE_DATE_EPOCH})
endif()
set(ENV{TZ} UTC)
