// The base of the format objects (iCalendar text, XML, CDE) that a filter service owns and
// runs once. Only the virtual destructor is common: a service deletes its format object
// through this base.
#pragma once

namespace si {

class SiFormatObject {
 public:
  SiFormatObject() = default;
  SiFormatObject(const SiFormatObject&) = delete;
  SiFormatObject& operator=(const SiFormatObject&) = delete;
  virtual ~SiFormatObject() = default;
};

}  // namespace si
