# Installs the whole project into a fresh prefix and runs the installed calfilter there, with
# nothing of the build tree to lean on: no CALFILTER_COMPONENT, no LD_LIBRARY_PATH.
# Variables: BUILD_DIR, WORK_DIR, SAMPLE.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
set(tool ${prefix}/bin/calfilter)
function(run)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=CALFILTER_COMPONENT --unset=LD_LIBRARY_PATH
                    XDG_DATA_HOME=${WORK_DIR}/data ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()
function(expect text where what)
  string(FIND "${where}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${what} does not say \"${text}\":\n${where}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# The tool finds the runtime and the component through its installation, never the build.
file(READ_ELF ${tool} RUNPATH runpath RPATH rpath)
if(NOT "${runpath}${rpath}" MATCHES "^\\$ORIGIN/")
  message(FATAL_ERROR "the installed calfilter's run path is '${runpath}${rpath}', not relative to itself")
endif()
string(FIND "${runpath}${rpath}" "${BUILD_DIR}" inBuild)
if(NOT inBuild EQUAL -1)
  message(FATAL_ERROR "the installed calfilter's run path names the build tree: ${runpath}${rpath}")
endif()

# The manual page and the bash completion come with it.
foreach(file share/man/man1/calfilter.1 share/bash-completion/completions/calfilter)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the installation holds no ${file}")
  endif()
endforeach()

run(${tool} --version)
file(REAL_PATH ${prefix} realPrefix)
expect("component ${realPrefix}/" "${out}" "calfilter --version")

run(${tool} convert ${SAMPLE} ${WORK_DIR}/out.ics)
expect("wrote 3 events" "${err}" "calfilter convert")
file(STRINGS ${WORK_DIR}/out.ics events REGEX "^BEGIN:VEVENT")
list(LENGTH events n)
if(NOT n EQUAL 3)
  message(FATAL_ERROR "the installed calfilter wrote ${n} events, not 3")
endif()

run(${tool} import --db ${WORK_DIR}/cal.db ${SAMPLE})
expect("stored 3 events" "${err}" "calfilter import")
run(${tool} list --db ${WORK_DIR}/cal.db --zone UTC)
expect("3 events in" "${err}" "calfilter list")
file(REMOVE_RECURSE ${WORK_DIR})
