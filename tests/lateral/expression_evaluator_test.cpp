/*
 * These tests fix the grammar, the messages and the numeric edge cases of a small calculator for
 * text statements. A statement goes in as a string; the result comes back as text beginning with
 * "Ans = " or "Error: ", and after a success also through answer() and the variable Ans. Variables
 * sit in a list that can belong to the caller and outlives the single statement, so within one
 * test the order of evaluations matters. The helper functions for integers and factorials and the
 * variable list are also tested directly.
 */
#include "lateral/expression_evaluator.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

namespace torva {
namespace {

struct GoodCase {
  const char* statement;
  double value;
};

// Results worked out by hand from the operator rules.
TEST(ExpressionEvaluator, EvaluatesStatementsToTheirHandWorkedValues) {
  const GoodCase cases[] = {
      {"2+3*4", 14},
      {"(2+3)*4", 20},
      {"2^3^2", 64},  // (2^3)^2, left-associative
      {"-2^2", 4},    // the minus binds to the primary
      {"2*-3", -6},
      {"10-4-3", 3},
      {"12/4/3", 1},
      {"7 % 3", 1},
      {"-7 % 3", -1},
      {"7.9 % 3.2", 1},  // integer parts 7 and 3
      {"5 || 3", 6},     // exclusive or
      {"6 & 3", 2},
      {"6 | 3", 7},
      {"1 << 4", 16},
      {"-16 >> 2", -4},
      {"1 << 33", 2},  // low five bits of the count
      {"3 <> 4", 1},
      {"3 = 3", 1},
      {"3 < 3", 0},
      {"3 <= 3", 1},
      {"4 >= 5", 0},
      {"4 > 3", 1},
      {"1 + 2 = 3", 1},  // comparisons below sums
      {"1 = 1 & 3", 1},  // bitwise below comparisons
      {"3!", 6},
      {"0!", 1},
      {"1!", 1},
      {"-3!", -3},  // the factorial of -3
      {"2 ^ 0.5 * 2 ^ 0.5", 2},
      {"1.5e2 + 1E-1", 150.1},
      {"1.2.3", 1.2},  // the longest valid prefix
      {"abs(-2.5)", 2.5},
      {"SIGN(-4) + sign(0) + Sign(9)", 0},
      {"sqrt(16)", 4},
      {"exp(0) + log(1) + log10(1000)", 4},
      {"sin(0) + cos(0) + tan(0)", 1},
      {"asin(1) * 2 - pi", 0},
      {"acos(1) + atan(0)", 0},
      {"factorial(5)", 120},
      {"Factorial(3) + 3 !", 12},
      {"PI", 3.141592653589793},
      {"pi * 2", 6.283185307179586},
      {"Euler", 2.718281828459045},
      {"\t 1 +\t2 ", 3},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.statement);
    // A new evaluator for each case keeps Ans and other variables of one statement out of the
    // next.
    ExpressionEvaluator e;
    const std::string& text = e.evaluate(c.statement);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    ASSERT_EQ(text.rfind("Ans = ", 0), 0u) << text;
    // The tolerance is relative above 1 and absolute below it, as cases such as asin(1) * 2 - pi
    // expect 0 and may leave a rounding residue.
    EXPECT_NEAR(e.answer(), c.value, 1e-12 * std::max(1.0, std::fabs(c.value)));
    double ans = 0.0;
    ASSERT_TRUE(e.variables().get("ans", ans));
    EXPECT_EQ(ans, e.answer());
  }
}

TEST(ExpressionEvaluator, ResultTextsPrintSixSignificantDigits) {
  ExpressionEvaluator e;
  EXPECT_EQ(e.evaluate("pi"), "Ans = 3.14159");
  EXPECT_EQ(e.evaluate("Pi"), "Ans = 3.14159");
  EXPECT_EQ(e.evaluate("2+3*4"), "Ans = 14");
  // Division by zero is a result and not an error, so it is stored like any other value.
  EXPECT_EQ(e.evaluate("1/0"), "Ans = inf");
}

TEST(ExpressionEvaluator, AssignmentsStoreUnderTheWrittenNameAndAns) {
  ExpressionVariables vars;
  ExpressionEvaluator e(&vars);
  EXPECT_EQ(e.evaluate("x = 2"), "Ans = 2");
  // The assigned name enters the list before Ans, and both stay for the statements that follow.
  ASSERT_EQ(vars.size(), 2);
  EXPECT_EQ(vars.nameAt(0), "x");
  EXPECT_EQ(vars.nameAt(1), "Ans");
  // Names are found whatever their case: X is the stored x, so this is 2 + 2.
  EXPECT_EQ(e.evaluate("X + ans"), "Ans = 4");
  // A = B = 3 assigns the comparison of B with 3.
  vars.set("b", 3);
  EXPECT_EQ(e.evaluate("A = B = 3"), "Ans = 1");
  double a = 0;
  ASSERT_TRUE(vars.get("a", a));
  EXPECT_EQ(a, 1.0);
  // "==" is no assignment: a comparison token that no rule takes.
  EXPECT_EQ(e.evaluate("A == 2"), "Error: Unknown operator == (col 3)");
  // The constants are read before the list.
  vars.set("pi", 3.0);
  EXPECT_EQ(e.evaluate("PI"), "Ans = 3.14159");
  // Assignments before a failure stay; Ans keeps the earlier value.
  EXPECT_EQ(e.evaluate("C = 1 2"), "Error: Unexpected part: 2 (col 7)");
  ASSERT_TRUE(vars.exists("c"));
  double ans = 0;
  vars.get("Ans", ans);
  // Ans still holds pi from the last successful statement, in full precision and not as the six
  // digits printed.
  EXPECT_EQ(ans, 3.141592653589793);
}

struct BadCase {
  std::string statement;
  int code;
  std::string message;
  int column;
};

// Code, exact message and column of every failure the evaluator reports.
TEST(ExpressionEvaluator, ReportsFailuresWithCodeMessageAndColumn) {
  // Columns count from 1, and a missing part is reported one past the end: "2+" gives 3. An
  // unknown variable is reported at its start, but an unknown function only after its argument, so
  // the six characters of foo(1) give 7. In "3!+1" the two signs are read as one operator, "!+".
  const BadCase cases[] = {
      {"2 $ 3", 1, "Syntax error in part: $ 3", 3},
      {"a = #", 1, "Syntax error in part: #", 5},
      {"(2", 3, "Parentesis ) missing", 3},
      {"abs(2", 3, "Parentesis ) missing", 6},
      {"", 4, "Empty expression", 1},
      {"   ", 4, "Empty expression", 4},
      {"2 3", 5, "Unexpected part: 3", 3},
      {"A = 1 2", 5, "Unexpected part: 2", 7},
      {"2+", 6, "Unexpected end of expression", 3},
      {"--3", 7, "Value expected", 2},
      {"+3", 7, "Value expected", 1},
      {"2*)", 7, "Value expected", 3},
      {"2 ) 3", 101, "Unknown operator )", 3},
      {"3!+1", 101, "Unknown operator !+", 2},
      {"3!!", 101, "Unknown operator !!", 2},
      {"foo(1)", 102, "Unknown function foo", 7},
      {"q + 1", 103, "Unknown variable q", 1},
      {"1 + Qx", 103, "Unknown variable Qx", 5},
      {"2.5!", 400, "Integer value expected in function factorial", -1},
      {"FACTORIAL(2.5)", 400, "Integer value expected in function factorial", 15},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.statement);
    ExpressionEvaluator e;
    EXPECT_EQ(e.evaluate(c.statement),
              "Error: " + c.message + " (col " + std::to_string(c.column) + ")");
    // ErrorText gives only the fixed beginning of a message; the offending part, such as "$ 3", is
    // added during evaluation. Hence the comparison with a prefix.
    EXPECT_EQ(std::string(ExpressionEvaluator::ErrorText(c.code)),
              c.message.substr(0, ExpressionEvaluator::ErrorText(c.code).size()));
  }
}

TEST(ExpressionEvaluator, RefusesStatementsOf256CharactersOrMore) {
  // 1+1+...+1 of exactly 255 characters: 128 ones.
  std::string sum = "1";
  // Each of the 127 passes adds two characters: 1 + 254 = 255, the longest statement accepted.
  for (int i = 1; i < 128; ++i) sum += "+1";
  ASSERT_EQ(sum.size(), 255u);
  ExpressionEvaluator e;
  EXPECT_EQ(e.evaluate(sum), "Ans = 128");
  // The column of error 200 comes from the state of the statement before.
  EXPECT_EQ(e.evaluate(sum + " "),
            "Error: Too long expression, maximum number of characters exceeded (col 256)");
  EXPECT_EQ(e.evaluate(std::string(1000, '1')).substr(0, 34), "Error: Too long expression, maximu");
  EXPECT_EQ(ExpressionEvaluator::ErrorText(300), "Defining variable failed");
  EXPECT_EQ(ExpressionEvaluator::ErrorText(2), "Unknown error");
}

TEST(ExpressionEvaluator, IntegerOperatorsAtTheirEdges) {
  using expression::IntegerPart;
  using expression::Remainder;
  EXPECT_EQ(IntegerPart(-2.9), -2);
  // The fraction is dropped before the range counts, so this still fits an int. From 2147483648
  // on, below INT_MIN and for NaN the result is INT_MIN; a plain C++ cast would be undefined
  // there.
  EXPECT_EQ(IntegerPart(2147483647.9), INT_MAX);
  EXPECT_EQ(IntegerPart(2147483648.0), INT_MIN);
  EXPECT_EQ(IntegerPart(-2147483649.0), INT_MIN);
  EXPECT_EQ(IntegerPart(NAN), INT_MIN);
  EXPECT_TRUE(std::isnan(Remainder(5, 0.7)));  // integer part of the divisor is 0
  // INT_MIN % -1 overflows in C++ integer arithmetic, so this pair needs an answer of its own.
  EXPECT_EQ(Remainder(-2147483648.0, -1), 0.0);
  // The sign follows the dividend, as with -7 % 3 = -1 above.
  EXPECT_EQ(Remainder(-7, -3), -1.0);
  ExpressionEvaluator e;
  EXPECT_EQ(e.evaluate("5 % 0"), "Ans = nan");
  EXPECT_EQ(e.evaluate("(0-2147483648) % (0-1)"), "Ans = 0");
  EXPECT_EQ(e.evaluate("-1 << 31"), "Ans = -2.14748e+09");
  // NaN equals nothing, itself included: "=" and ">=" give 0 and "<>" gives 1. The sign of NaN is
  // 0.
  EXPECT_EQ(e.evaluate("(0/0) = (0/0)"), "Ans = 0");
  EXPECT_EQ(e.evaluate("(0/0) <> (0/0)"), "Ans = 1");
  EXPECT_EQ(e.evaluate("(0/0) >= 1"), "Ans = 0");
  EXPECT_EQ(e.evaluate("sign(0/0)"), "Ans = 0");
}

TEST(ExpressionEvaluator, FactorialStopsAtInfinityWithoutLongLoops) {
  double r = 0;
  // 170! is the largest factorial a double can hold. From 171 on the product is infinite, so the
  // loop can stop there instead of running to 2147483647.
  ASSERT_TRUE(expression::Factorial(170, r));
  EXPECT_TRUE(std::isfinite(r));
  ASSERT_TRUE(expression::Factorial(2147483647.0, r));
  EXPECT_TRUE(std::isinf(r));
  // Negative whole numbers come back unchanged, which is why "-3!" gives -3.
  ASSERT_TRUE(expression::Factorial(-2147483648.0, r));
  EXPECT_EQ(r, -2147483648.0);
  EXPECT_FALSE(expression::Factorial(NAN, r));
  // 1e10 is whole but beyond the int range, and is refused like NaN.
  EXPECT_FALSE(expression::Factorial(1e10, r));
}

TEST(ExpressionVariables, ListOperations) {
  ExpressionVariables v;
  EXPECT_TRUE(v.set("Alpha", 1));
  EXPECT_TRUE(v.set("beta", 2));
  EXPECT_TRUE(v.set("gamma", 3));
  EXPECT_EQ(v.index("BETA"), 1);
  EXPECT_EQ(v.index("delta"), -1);
  double x = 7;
  // A failed lookup leaves the caller's variable alone: x keeps its 7.
  EXPECT_FALSE(v.get("delta", x));
  EXPECT_EQ(x, 7.0);
  // Indices start at 0, so with three entries 3 is the first one out of range.
  EXPECT_FALSE(v.valueAt(3, x));
  EXPECT_FALSE(v.valueAt(-1, x));
  EXPECT_TRUE(v.valueAt(2, x));
  EXPECT_EQ(x, 3.0);
  // Setting a name in another case overwrites the entry in place and takes over the new spelling;
  // no second entry appears.
  EXPECT_TRUE(v.set("ALPHA", 5));
  EXPECT_EQ(v.nameAt(0), "ALPHA");
  // Removal changes the order of the list, so an index obtained earlier may afterwards point to
  // another variable.
  EXPECT_TRUE(v.remove("alpha"));
  EXPECT_FALSE(v.remove("alpha"));
  EXPECT_EQ(v.nameAt(0), "gamma");  // the last entry took its place
  EXPECT_EQ(v.size(), 2);
  v.clear();
  EXPECT_FALSE(v.exists("beta"));
}

}  // namespace
}  // namespace torva
