// What a reader hands the components of a calendar to while it reads, for a reader of a large
// calendar that need not keep them all.
#pragma once

#include <cstddef>

#include "engine/SiiCalendarProperty.h"

namespace si {

// Takes the components a VCALENDAR holds (VEVENT, VTODO, VTIMEZONE, ...) as soon as each is
// read, so that a reader of a large calendar need not keep them all (SiiCalendarContainer::
// setComponentSink). Not owned by the container; exceptions it raises pass through the read.
class SiComponentSink {
 public:
  // `calendar` is the index of the VCALENDAR holding `component` among the outermost nodes of
  // the read (a VCALENDAR made for components outside any counts too); `component` is the
  // component's BEGIN node, whole. Answers true when it took the component: then the tree
  // does not keep it.
  virtual bool ComponentRead(std::size_t calendar, SiiCalendarProperty& component) = 0;

 protected:
  ~SiComponentSink() = default;
};

}  // namespace si
