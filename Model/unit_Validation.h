#pragma once
// What the user gave breaks a rule of the data (a text longer than its
// column): a refusal to tell the user, never a fault of the program.
#include <stdexcept>

class EValidation : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
