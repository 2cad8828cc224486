/*
 * Evaluates a statement by recursive descent while reading it, without building a tree. The
 * tokenizer holds one current token, and each parsing level calls the next tighter one for its
 * operands, then loops over its own operators. Every level starts with its first token already
 * current and leaves the first token it did not use. Failures are thrown as Error from any depth
 * and become the result text in evaluate. Assignments and the last answer go into the variable
 * list, so later statements can read them.
 */
#include "lateral/expression_evaluator.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace torva {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kEuler = 2.718281828459045;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = Upper(c);
  return upper;
}

// Only `name` is folded here, so `key` must already be in upper case.
bool SameName(std::string_view key, std::string_view name) {
  if (key.size() != name.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i)
    if (key[i] != Upper(name[i])) return false;
  return true;
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsOperatorChar(char c) {
  return c != '\0' && std::string_view("&|<>=+/*%^!").find(c) != std::string_view::npos;
}

}  // namespace

// ---------------------------------------------------------------- variables

bool ExpressionVariables::set(std::string_view name, double value) {
  const int i = index(name);
  if (i >= 0) {
    Entry& e = entries_[static_cast<std::size_t>(i)];
    // The key stays as it is, since the names differ at most in case; only the spelling shown to
    // callers changes.
    e.name = name;
    e.value = value;
  } else {
    entries_.push_back({std::string(name), UpperCase(name), value});
  }
  return true;
}

bool ExpressionVariables::get(std::string_view name, double& value) const {
  const int i = index(name);
  if (i < 0) return false;
  value = entries_[static_cast<std::size_t>(i)].value;
  return true;
}

int ExpressionVariables::index(std::string_view name) const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (SameName(entries_[i].key, name)) return static_cast<int>(i);
  return -1;
}

bool ExpressionVariables::valueAt(int position, double& value) const {
  if (position < 0 || position >= size()) return false;
  value = entries_[static_cast<std::size_t>(position)].value;
  return true;
}

bool ExpressionVariables::remove(std::string_view name) {
  const int i = index(name);
  if (i < 0) return false;
  // Order is not kept: removing A from A, B, C leaves C, B. A position obtained earlier may
  // therefore name another entry afterwards.
  entries_[static_cast<std::size_t>(i)] = std::move(entries_.back());
  entries_.pop_back();
  return true;
}

const std::string& ExpressionVariables::nameAt(int position) const {
  // Unlike valueAt, a position outside the list throws std::out_of_range here; a negative one
  // becomes a huge index and throws too.
  return entries_.at(static_cast<std::size_t>(position)).name;
}

// ---------------------------------------------------------------- arithmetic

namespace expression {

int IntegerPart(double value) {
  // The cast is undefined outside the int range, so it is guarded first. The bounds are exclusive
  // because truncation brings -2147483648.9 back to -2147483648. The negated test also catches
  // NaN.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

double Remainder(double a, double b) {
  const int x = IntegerPart(a);
  const int y = IntegerPart(b);
  if (y == 0) return std::numeric_limits<double>::quiet_NaN();
  if (y == -1) return 0.0;  // also INT32_MIN % -1, which would trap
  // Both operands are truncated before dividing and the sign follows the dividend: 7.9 and 3.2
  // give 7 % 3 = 1, while -7 and 3 give -1.
  return x % y;
}

// `value` is a copy, so a caller may pass the same variable for input and result, as ParseFactor
// does.
bool Factorial(double value, double& result) {
  const int n = IntegerPart(value);
  // Fractions fail here, and so do NaN and values beyond 32 bits, since IntegerPart turns those
  // into INT32_MIN, which differs from them.
  if (value != n) return false;
  result = n;
  // The counter is 64 bits wide because n - 1 would overflow for INT32_MIN. Multiplying downwards
  // from n lets a huge n reach infinity after a few dozen factors instead of looping billions of
  // times.
  for (long long i = static_cast<long long>(n) - 1; i >= 2 && !std::isinf(result); --i)
    result *= static_cast<double>(i);
  if (result == 0.0) result = 1.0;
  return true;
}

}  // namespace expression

// ---------------------------------------------------------------- errors

ExpressionEvaluator::Error::Error(int column_, int code_, std::string_view text)
    : column(column_), code(code_), message(ErrorText(code_)) {
  message += text;
}

// Texts ending in a space are completed by the offending part or function name that the Error
// constructor appends.
std::string_view ExpressionEvaluator::ErrorText(int code) {
  switch (code) {
    case 1:
      return "Syntax error in part: ";
    case 3:
      return "Parentesis ) missing";
    case 4:
      return "Empty expression";
    case 5:
      return "Unexpected part: ";
    case 6:
      return "Unexpected end of expression";
    case 7:
      return "Value expected";
    case 101:
      return "Unknown operator ";
    case 102:
      return "Unknown function ";
    case 103:
      return "Unknown variable ";
    case 200:
      return "Too long expression, maximum number of characters exceeded";
    case 300:
      return "Defining variable failed";
    case 400:
      return "Integer value expected in function ";
    default:
      return "Unknown error";
  }
}

// ---------------------------------------------------------------- evaluator

ExpressionEvaluator::ExpressionEvaluator(ExpressionVariables* variables) : variables_(variables) {
  if (variables_ == nullptr) {
    own_variables_ = std::make_unique<ExpressionVariables>();
    variables_ = own_variables_.get();
  }
}

const std::string& ExpressionEvaluator::evaluate(std::string_view statement) {
  try {
    if (statement.size() >= kMaxStatementLength) throw Error(Column(), 200);
    expression_.assign(statement);
    position_ = 0;
    answer_ = 0.0;
    token_.clear();
    type_ = TokenType::kNone;
    NextToken();
    // An empty or blank statement yields the end token at once, which is a delimiter with no text.
    if (type_ == TokenType::kDelimiter && token_.empty()) throw Error(Column(), 4);

    const double value = ParseStatement();
    // A complete statement must end at the end token. In "2 3" the number 3 is left over and gives
    // error 5; in "2 )" the left-over delimiter gives error 101.
    if (type_ != TokenType::kDelimiter) throw Error(Column(), 5, token_);
    if (!token_.empty()) throw Error(Column(), 101, token_);

    answer_ = value;
    // Stored after assignments as well as plain expressions, so the next statement can continue
    // with Ans.
    variables_->set("Ans", value);
    char text[64];
    // %g shows six significant digits, so the text may be rounded while answer() keeps the full
    // double.
    std::snprintf(text, sizeof text, "Ans = %g", value);
    result_ = text;
  } catch (const Error& e) {
    answer_ = 0.0;
    result_ = "Error: " + e.message + " (col " + std::to_string(e.column) + ")";
  }
  return result_;
}

int ExpressionEvaluator::Column() const {
  // The position stands just past the current token, so subtracting its length gives the token's
  // start, counted from 1.
  return static_cast<int>(position_) - static_cast<int>(token_.size()) + 1;
}

void ExpressionEvaluator::NextToken() {
  const std::string& e = expression_;
  const std::size_t n = e.size();
  // Reads past the end give '\0', which lets the scans below look ahead without their own bounds
  // checks.
  auto at = [&](std::size_t i) { return i < n ? e[i] : '\0'; };

  type_ = TokenType::kNone;
  token_.clear();
  while (position_ < n && IsBlank(e[position_])) ++position_;

  const std::size_t start = position_;
  const char c = at(position_);
  if (c == '\0') {
    type_ = TokenType::kDelimiter;
    return;
  }
  // These stand alone, so "((" is two tokens and "2*-3" splits into "*" and "-" before the 3.
  if (c == '(' || c == ')' || c == '-') {
    type_ = TokenType::kDelimiter;
    ++position_;
  } else if (IsOperatorChar(c)) {
    // Neighbouring operator characters form a single token, which is how "<=" and "||" arise. A
    // blank separates two operators: "3! + 1" has "!" and "+", whereas "!+" would be one token.
    type_ = TokenType::kDelimiter;
    while (IsOperatorChar(at(position_))) ++position_;
  } else if (IsDigit(c) || c == '.') {
    type_ = TokenType::kNumber;
    while (IsDigit(at(position_)) || at(position_) == '.') ++position_;
    // The exponent's sign belongs to the number, so "1.5E-3" is one token. A leading minus does
    // not; ParseFactor applies it.
    if (at(position_) == 'E' || at(position_) == 'e') {
      ++position_;
      if (at(position_) == '+' || at(position_) == '-') ++position_;
      while (IsDigit(at(position_))) ++position_;
    }
  } else if (IsLetter(c) || c == '_') {
    while (IsLetter(at(position_)) || IsDigit(at(position_)) || at(position_) == '_') ++position_;
    // Looks past blanks without moving the position, so "SIN (x)" is still a function and "("
    // remains the next token.
    std::size_t next = position_;
    while (IsBlank(at(next))) ++next;
    type_ = at(next) == '(' ? TokenType::kFunction : TokenType::kVariable;
  } else {
    // The rest of the statement is the offending part.
    token_.assign(e, start, std::string::npos);
    // With the position at the end and the token holding the rest, Column still yields the start
    // of the offending part.
    position_ = n;
    throw Error(Column(), 1, token_);
  }
  token_.assign(e, start, position_ - start);
}

double ExpressionEvaluator::ParseStatement() {
  if (type_ == TokenType::kVariable) {
    // Whether a leading name is assigned to shows only at the token after it, so the state is
    // saved for stepping back. Only a first name followed by "=" assigns: "x = y = 3" stores 1 or
    // 0 in x, as the second "=" compares.
    const std::size_t saved_position = position_;
    const std::string name = token_;
    NextToken();
    if (IsDelimiter("=")) {
      NextToken();
      const double value = ParseBitwise();
      if (!variables_->set(name, value)) throw Error(Column(), 300);
      return value;
    }
    // Not an assignment: read the statement again from the name.
    position_ = saved_position;
    token_ = name;
    type_ = TokenType::kVariable;
  }
  return ParseBitwise();
}

double ExpressionEvaluator::ParseBitwise() {
  double value = ParseComparison();
  for (;;) {
    const bool is_and = IsDelimiter("&"), is_or = IsDelimiter("|");
    const bool is_left = IsDelimiter("<<"), is_right = IsDelimiter(">>");
    if (!is_and && !is_or && !is_left && !is_right) return value;
    NextToken();
    const int a = expression::IntegerPart(value);
    const int b = expression::IntegerPart(ParseComparison());
    // Only the low five bits of the count are used, which keeps the shift defined: 1 << 33 shifts
    // by 1 and gives 2.
    const unsigned shift = static_cast<unsigned>(b) & 31u;
    if (is_and) value = a & b;
    if (is_or) value = a | b;
    // Through unsigned, so that negative values shift as two's complement.
    if (is_left) value = static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << shift);
    if (is_right) value = a >> shift;
  }
}

double ExpressionEvaluator::ParseComparison() {
  double value = ParseSum();
  for (;;) {
    static constexpr std::string_view kOperators[] = {"=", "<>", "<", ">", "<=", ">="};
    int op = 0;
    // Tokens are compared whole, so "<=" never matches "<". The stored number is the list index
    // plus 1, leaving 0 for no comparison.
    for (int i = 0; i < 6; ++i)
      if (IsDelimiter(kOperators[i])) op = i + 1;
    if (op == 0) return value;
    NextToken();
    const double b = ParseSum();
    bool r = false;
    switch (op) {
      case 1:
        r = value == b;
        break;
      case 2:
        r = value != b;
        break;
      case 3:
        r = value < b;
        break;
      case 4:
        r = value > b;
        break;
      case 5:
        r = value <= b;
        break;
      default:
        r = value >= b;
        break;
    }
    // The 1 or 0 becomes the left operand of the next comparison: 3 > 2 > 1 is 1 > 1, which gives
    // 0.
    value = r ? 1.0 : 0.0;
  }
}

double ExpressionEvaluator::ParseSum() {
  double value = ParseProduct();
  for (;;) {
    const bool plus = IsDelimiter("+");
    if (!plus && !IsDelimiter("-")) return value;
    NextToken();
    const double b = ParseProduct();
    // Folding into the left value at once makes the level left-associative: 10 - 4 - 3 is 6 - 3 =
    // 3.
    value = plus ? value + b : value - b;
  }
}

double ExpressionEvaluator::ParseProduct() {
  double value = ParsePower();
  for (;;) {
    const bool times = IsDelimiter("*"), divide = IsDelimiter("/");
    const bool remainder = IsDelimiter("%"), exclusive = IsDelimiter("||");
    if (!times && !divide && !remainder && !exclusive) return value;
    NextToken();
    const double b = ParsePower();
    if (times) value *= b;
    if (divide) value /= b;
    if (remainder) value = expression::Remainder(value, b);
    // Exclusive or works on the bits of the integer parts: 6 || 3 gives 5. It is not a logical or.
    if (exclusive) value = expression::IntegerPart(value) ^ expression::IntegerPart(b);
  }
}

double ExpressionEvaluator::ParsePower() {
  double value = ParseFactor();
  while (IsDelimiter("^")) {
    NextToken();
    // The exponent is a whole factor, so 2^-1 gives 0.5. The base is one too, so its minus applies
    // before the power: -2^2 gives 4.
    value = std::pow(value, ParseFactor());
  }
  return value;
}

double ExpressionEvaluator::ParseFactor() {
  const bool negative = IsDelimiter("-");
  if (negative) NextToken();
  double value = ParsePrimary();
  // The sign is applied before any factorial, so -3! is the factorial of -3, which Factorial
  // leaves at -3.
  if (negative) value = -value;
  while (IsDelimiter("!")) {
    NextToken();
    // The column is passed as -1 because the tokens of the operand have already been consumed.
    if (!expression::Factorial(value, value)) throw Error(-1, 400, "factorial");
  }
  return value;
}

double ExpressionEvaluator::ParsePrimary() {
  if (type_ == TokenType::kFunction) {
    // The name is copied because NextToken overwrites the token, and the call is made only after
    // the argument is parsed.
    const std::string name = token_;
    NextToken();  // the "("
    NextToken();
    const double argument = ParseBitwise();
    if (!IsDelimiter(")")) throw Error(Column(), 3);
    NextToken();
    return Function(name, argument);
  }
  if (IsDelimiter("(")) {
    NextToken();
    const double value = ParseBitwise();
    if (!IsDelimiter(")")) throw Error(Column(), 3);
    NextToken();
    return value;
  }
  if (type_ == TokenType::kNumber) {
    const double value = std::strtod(token_.c_str(), nullptr);
    NextToken();
    return value;
  }
  if (type_ == TokenType::kVariable) {
    // Looked up before moving on, so that an unknown name is reported at its own column.
    const double value = Variable(token_);
    NextToken();
    return value;
  }
  // Tells a statement that stops early from a token that cannot start a value: "2 +" gives error
  // 6, "2 + )" gives error 7.
  if (type_ == TokenType::kDelimiter && token_.empty()) throw Error(Column(), 6);
  throw Error(Column(), 7);
}

double ExpressionEvaluator::Variable(const std::string& name) {
  const std::string upper = UpperCase(name);
  // The constants are tested before the list, so a variable stored under PI or EULER does not
  // change what a formula reads.
  if (upper == "EULER") return kEuler;
  if (upper == "PI") return kPi;
  double value = 0.0;
  if (!variables_->get(upper, value)) throw Error(Column(), 103, name);
  return value;
}

// Arguments outside a function's domain raise no Error: SQRT(-1) gives NaN and LOG(0) minus
// infinity, which go on through the formula. LOG is the natural logarithm and angles are in
// radians.
double ExpressionEvaluator::Function(const std::string& name, double x) {
  const std::string f = UpperCase(name);
  if (f == "ABS") return std::fabs(x);
  if (f == "EXP") return std::exp(x);
  if (f == "SIGN") return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0);
  if (f == "SQRT") return std::sqrt(x);
  if (f == "LOG") return std::log(x);
  if (f == "LOG10") return std::log10(x);
  if (f == "SIN") return std::sin(x);
  if (f == "COS") return std::cos(x);
  if (f == "TAN") return std::tan(x);
  if (f == "ASIN") return std::asin(x);
  if (f == "ACOS") return std::acos(x);
  if (f == "ATAN") return std::atan(x);
  if (f == "FACTORIAL") {
    double result = 0.0;
    if (!expression::Factorial(x, result)) throw Error(Column(), 400, "factorial");
    return result;
  }
  throw Error(Column(), 102, name);
}

}  // namespace torva
