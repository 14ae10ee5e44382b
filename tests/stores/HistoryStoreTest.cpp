#include "HistoryStore.h"
#include <gtest/gtest.h>
