// The names of an FMI version's six FMU-state functions, for the messages of
// the tests and fuzz targets that drive them alike.
#pragma once

struct StateCallNames {
    const char* get;
    const char* set;
    const char* free;
    const char* size;
    const char* serialize;
    const char* deserialize;
};
