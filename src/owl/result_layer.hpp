// The result layer as a whole: the operations behind send, list, stop and doctor, and the outcome
// records they return. For callers that use all of them, such as the check suite.
#pragma once

#include "owl/doctor.hpp"
#include "owl/list.hpp"
#include "owl/records.hpp"
#include "owl/send.hpp"
#include "owl/stop.hpp"
