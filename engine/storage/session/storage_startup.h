// The storage engine's process-wide objects: the database list with its in-memory
// ("MEMORY") and temporary ("TEMP") databases. StartStorageEngine runs once before the first
// session opens; StopStorageEngine after the last session is gone, and frees every database
// object still in the list.
#pragma once

namespace orlo::engine {

void StartStorageEngine();
void StopStorageEngine();

}  // namespace orlo::engine
