#pragma once

// The constant texts of the two copy scripts. Every value reaches them as a
// positional argument and is used quoted; the user switch is sudo with an
// argument vector. Each makes its log folder first, since in sh a command
// whose redirection fails does not run.

// $1 user file, $2 source, $3 destination, $4 log file,
// $5 installed agent launch item, $6 its source copy.
extern const char kMirvappCopyScript[];

// $1 source, $2 destination, $3 log file, $4 installed daemon launch item,
// $5 its source copy, $6 user file, $7 installed agent launch item,
// $8 launcher command file, $9 launcher bundle.
extern const char kWardsvcdCopyScript[];
