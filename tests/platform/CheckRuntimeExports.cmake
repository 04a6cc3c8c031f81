# Fails unless the dynamic symbols that LIBRARY defines are the runtime's public API: the
# names that the headers in HEADERS_DIR (and its schedule/ folder) declare SI_RUNTIME_API.
#   - every symbol is in namespace si (vtables, typeinfo and thunks count as their class's);
#   - none comes from an anonymous or detail namespace, a lambda, or a template instantiation
#     (templates live in the headers and are instantiated by whoever uses them);
#   - each belongs to a class, exception or function that a header declares SI_RUNTIME_API;
#   - every exception class of the headers has its typeinfo exported (so that one type is
#     thrown and caught across libraries), and every function declared SI_RUNTIME_API is exported.
# Each fault is reported on a line of its own, starting with the rule it breaks.
cmake_policy(VERSION 3.25)
execute_process(COMMAND nm -D --defined-only -C ${LIBRARY} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
# Brackets would group list elements in CMake; the ABI tag says nothing about the name.
string(REPLACE "[abi:cxx11]" "" out "${out}")
string(REPLACE "[" "{" out "${out}")
string(REPLACE "]" "}" out "${out}")
string(REGEX MATCHALL "[^\n]+" lines "${out}")

file(GLOB headers ${HEADERS_DIR}/*.h ${HEADERS_DIR}/schedule/*.h)
set(api "")
foreach(header IN LISTS headers)
  file(READ ${header} text)
  string(APPEND api "${text}\n")
endforeach()
# Macro definitions name parameters, not declarations.
string(REGEX REPLACE "#define[^\n]*" "" api "${api}")

function(escape_regex text result)
  string(REGEX REPLACE "([][+.*?()^$|\\\\])" "\\\\\\1" escaped "${text}")
  set(${result} "${escaped}" PARENT_SCOPE)
endfunction()

set(faults "")
set(exported "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" symbol "${line}")
  list(APPEND exported "${symbol}")
  string(REGEX REPLACE "^(typeinfo name for |typeinfo for |vtable for |VTT for |construction vtable for |virtual thunk to |non-virtual thunk to |covariant return thunk to |guard variable for )" "" name "${symbol}")
  if(NOT name MATCHES "^si::")
    string(APPEND faults "outside namespace si: ${symbol}\n")
    continue()
  endif()
  if(name MATCHES "\\(anonymous namespace\\)|::detail::|{lambda|{unnamed")
    string(APPEND faults "internal helper: ${symbol}\n")
    continue()
  endif()
  # A space before the parameters is a return type: only instantiated function templates
  # have one (si::Type* std::uninitialized_copy<...>(...)).
  string(REGEX REPLACE "\\(.*" "" head "${name}")
  if(head MATCHES " " AND NOT head MATCHES "::operator ")
    string(APPEND faults "template instantiation: ${symbol}\n")
    continue()
  endif()
  string(REGEX REPLACE "^si::" "" rest "${name}")
  if(rest MATCHES "^operator")
    string(REGEX MATCH "^operator[^(]*" first "${rest}")
  else()
    string(REGEX MATCH "^[A-Za-z_][A-Za-z0-9_]*" first "${rest}")
  endif()
  string(LENGTH "${first}" length)
  string(SUBSTRING "${rest}" ${length} 1 after)
  if(after STREQUAL "<")
    string(APPEND faults "template instantiation: ${symbol}\n")
    continue()
  endif()
  escape_regex("${first}" pattern)
  if(NOT api MATCHES "(class|struct) SI_RUNTIME_API ${pattern}[ :{]"
     AND NOT api MATCHES "SI_RUNTIME_EXCEPTION\\(${pattern},"
     AND NOT api MATCHES "SI_RUNTIME_API [^;{(]*[ *&]${pattern}\\(")
    string(APPEND faults "not declared SI_RUNTIME_API in a header: ${symbol}\n")
  endif()
endforeach()

# The exceptions of the headers: made with a macro or derived from an exception class.
string(REGEX MATCHALL "SI_(RUNTIME_)?EXCEPTION\\([A-Za-z0-9_]+," made "${api}")
string(REGEX MATCHALL "(class|struct) (SI_RUNTIME_API )?[A-Za-z0-9_]+ : public [A-Za-z0-9_:]*[Ee]xception[ {]" derived "${api}")
set(exceptions "")
foreach(declaration IN LISTS made derived)
  string(REGEX REPLACE "^SI_(RUNTIME_)?EXCEPTION\\(([A-Za-z0-9_]+),$" "\\2" declaration "${declaration}")
  string(REGEX REPLACE "^(class|struct) (SI_RUNTIME_API )?([A-Za-z0-9_]+) : .*" "\\3" declaration "${declaration}")
  list(APPEND exceptions ${declaration})
endforeach()
foreach(exception IN LISTS exceptions)
  if(NOT "typeinfo for si::${exception}" IN_LIST exported)
    string(APPEND faults "exception typeinfo not exported: si::${exception}\n")
  endif()
endforeach()

# The free functions declared SI_RUNTIME_API, one declaration a line.
string(REGEX MATCHALL "\n(\\[\\[nodiscard\\]\\] )?SI_RUNTIME_API [^(;{\n]*[ *&][A-Za-z_][A-Za-z0-9_]*\\(" declared "${api}")
set(functions "")
foreach(declaration IN LISTS declared)
  string(REGEX REPLACE ".*[ *&]([A-Za-z_][A-Za-z0-9_]*)\\($" "\\1" function "${declaration}")
  list(APPEND functions ${function})
endforeach()
list(REMOVE_DUPLICATES functions)
foreach(function IN LISTS functions)
  escape_regex("${function}" pattern)
  set(found FALSE)
  foreach(symbol IN LISTS exported)
    if(symbol MATCHES "^si::(.*::)?${pattern}\\(")
      set(found TRUE)
      break()
    endif()
  endforeach()
  if(NOT found)
    string(APPEND faults "function not exported: si::${function}\n")
  endif()
endforeach()

list(LENGTH exported count)
list(LENGTH exceptions exceptionCount)
list(LENGTH functions functionCount)
if(faults)
  message(FATAL_ERROR "${LIBRARY} exports ${count} symbols:\n${faults}")
endif()
message(STATUS "${count} symbols exported: ${exceptionCount} exception types and ${functionCount} functions "
  "of the headers among them, nothing else")
