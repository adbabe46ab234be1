#pragma once

#include <QByteArray>

// Shuts the calling process off, for good and in all its threads, from
// everything but working on what it holds: once sealed it can open no file
// (nor create, truncate, rename or remove one), make no socket, start no
// process or program, and signal no process but itself. What it has open
// (its standard descriptors) it keeps using. The picture decoder seals itself
// once its reader is loaded; a reader that misbehaves on a hostile picture
// then reaches nothing outside the process.
namespace DecoderSeal {

// False with the reason when the kernel refused the filter.
bool seal(QByteArray& error);

} // namespace DecoderSeal
