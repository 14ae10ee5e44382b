/*
 * Each factory leaves the fields its kind lacks default-constructed, so equality compares no
 * leftovers.
 */
#include "SaveStatus.h"

SaveStatus SaveStatus::saving() { return {Kind::Saving, {}, {}}; }

SaveStatus SaveStatus::saved(QDateTime date) { return {Kind::Saved, std::move(date), {}}; }

SaveStatus SaveStatus::error(QString message) { return {Kind::Error, {}, std::move(message)}; }
