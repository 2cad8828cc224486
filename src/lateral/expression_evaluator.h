// A small evaluator of infix statements over doubles, for the user formulas
// of the soil-surface sealing model. A statement is an expression or an
// assignment NAME = expression; the answer is a text, "Ans = %g" on success
// or "Error: <message> (col <column>)" on failure. Variables live in an
// ExpressionVariables list that the evaluator shares with its caller or makes
// for itself; names compare without regard to case.
//
// Precedence, from lowest to highest (two-operand levels left-associative):
//   & | << >>          on the 32-bit integer parts
//   = <> < > <= >=     1 or 0
//   + -
//   * / % ||           % and || (exclusive or) on the integer parts
//   ^                  power, left-associative: 2^3^2 = 64
//   [-] primary {!}    one leading minus, then factorials
// The constants PI and EULER, and the functions ABS EXP SIGN SQRT LOG LOG10
// SIN COS TAN ASIN ACOS ATAN FACTORIAL.
//
// Self-contained: no dependency on the model. An evaluator and its list serve
// one thread at a time; distinct pairs run in parallel.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace torva {

class ExpressionVariables {
 public:
  // Replaces the value (and the written form of the name) of the entry of
  // that name, or appends a new one. Always true.
  bool set(std::string_view name, double value);
  // True and the value when found; the value is left alone otherwise.
  bool get(std::string_view name, double& value) const;
  void clear() { entries_.clear(); }
  bool exists(std::string_view name) const { return index(name) >= 0; }
  // 0-based position, -1 when absent.
  int index(std::string_view name) const;
  // False for a position outside the list.
  bool valueAt(int position, double& value) const;
  // False when absent; else the last entry takes the removed one's place.
  bool remove(std::string_view name);
  int size() const { return static_cast<int>(entries_.size()); }
  // The name as written by the last set.
  const std::string& nameAt(int position) const;

 private:
  struct Entry {
    std::string name;  // as written
    std::string key;   // upper case
    double value = 0.0;
  };
  std::vector<Entry> entries_;
};

class ExpressionEvaluator {
 public:
  // What a failure inside the evaluator carries to the result text.
  struct Error {
    Error(int column, int code, std::string_view text = {});
    int column;  // 1-based position in the statement, or -1
    int code;
    std::string message;  // the text of the code followed by `text`
  };
  // The fixed text of an error code.
  static std::string_view ErrorText(int code);

  // Statements of this many characters or more are refused (error 200).
  static constexpr std::size_t kMaxStatementLength = 256;

  // Binds `variables` (not owned), or a list of its own when null.
  explicit ExpressionEvaluator(ExpressionVariables* variables = nullptr);

  // Evaluates one statement; the text stays valid until the next call.
  // Never throws.
  const std::string& evaluate(std::string_view statement);
  // The value of the last successful evaluation (0 after a failed one).
  double answer() const { return answer_; }
  ExpressionVariables& variables() { return *variables_; }

 private:
  enum class TokenType { kNone = -1, kDelimiter = 0, kNumber = 1, kVariable = 2, kFunction = 3 };

  void NextToken();
  int Column() const;
  bool IsDelimiter(std::string_view op) const {
    return type_ == TokenType::kDelimiter && token_ == op;
  }

  double ParseStatement();
  double ParseBitwise();
  double ParseComparison();
  double ParseSum();
  double ParseProduct();
  double ParsePower();
  double ParseFactor();
  double ParsePrimary();
  double Function(const std::string& name, double argument);
  double Variable(const std::string& name);

  std::string expression_;
  std::size_t position_ = 0;
  std::string token_;
  TokenType type_ = TokenType::kNone;
  double answer_ = 0.0;
  std::string result_;
  std::unique_ptr<ExpressionVariables> own_variables_;
  ExpressionVariables* variables_;
};

// The arithmetic of the operators, for the evaluator and its tests.
namespace expression {
// Truncated toward zero to 32 bits; out of range or not a number: INT32_MIN.
int IntegerPart(double value);
// Integer remainder; not a number when the divisor's integer part is 0, and 0
// for INT32_MIN % -1.
double Remainder(double a, double b);
// n (n - 1) ... 2 of an integer n, 1 for 0 and 1, n for a negative n; stops
// multiplying once the product is infinite. Not an integer: false.
bool Factorial(double value, double& result);
}  // namespace expression

}  // namespace torva
