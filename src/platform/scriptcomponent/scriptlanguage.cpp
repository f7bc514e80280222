/*
 * Turns script source into a tree of nodes and runs that tree directly. CompileProgram splits the
 * text into tokens, and a recursive-descent parser builds the nodes, using the interpreter itself
 * to work out property values at compile time. Each run gets a fresh interpreter whose frames sit
 * on the native stack, while properties and top-level variables live in the Script and so outlast
 * the run. Syntax and run errors travel as a thrown ScriptFault. Names are folded by the
 * tokeniser, so a handler name passed in from outside must be folded as well. Parser, tree and
 * evaluator all recurse, and each has its own depth limit.
 */
#include "platform/scriptcomponent/scriptlanguage.h"

#include "platform/scriptcomponent/scriptcomponent.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace scriptcomponent {

// ---- Syntax tree ----

enum class Kind {
    // expressions
    Literal, ListLiteral, Name, Call, Item, Count, Negate, Not, Binary, And, Or,
    // statements
    Set, Return, ExitRepeat, Expression, If, RepeatForever, RepeatTimes, RepeatWhile, RepeatUntil, RepeatFrom,
    RepeatIn,
};

// Evaluate handles Concat and the comparisons itself and hands the remaining operators to
// Arithmetic.
enum class Op { Add, Subtract, Multiply, Divide, IntDivide, Modulo, Power, Concat, Equal, NotEqual, Less, Greater, LessEqual, GreaterEqual };

// One type serves expressions and statements; kind decides which fields mean something. Evaluate
// and Exec index children and blocks without checking, so the parser must fill them exactly as
// they expect.
struct Node {
    Kind kind;
    int depth = 1;  // of the expression tree below and including this node
    Value literal;
    std::string name;  // folded
    // Read for Binary nodes only.
    Op op = Op::Add;
    // Operands in source order. An If keeps its conditions here, a RepeatFrom its start, end and
    // optional step, and a Return has none when it gives no value.
    std::vector<NodePtr> children;
    // Statement bodies: one for a loop; for an If one per condition, plus a last one when there is
    // a plain else.
    std::vector<std::vector<NodePtr>> blocks;
};

// Out of line because handler bodies and the top level own nodes, and Node is a complete type only
// in this source file.
Program::Program() = default;
Program::~Program() = default;

namespace {

// ---- Tokens ----

struct Token {
    // The type picks the field that counts: integer for Integer, real for Real, text for the
    // others. Eol and End carry an empty text.
    enum Type { Name, Integer, Real, String, Symbol, Eol, End } type;
    std::string text;  // folded name, symbol, or the string's content
    int64_t integer = 0;
    double real = 0;
};

// The single place where faults are thrown. Being noreturn, it lets functions such as Lookup end
// in a call to it without a return value.
[[noreturn]] void Fail(int number, const std::string& message) { throw ScriptFault{number, message}; }

// The three operators are three bytes long each and kContinuation two; Tokenise advances by these
// lengths as plain numbers, so a change here must be made there too.
const char kNotEqual[] = "\xE2\x89\xA0", kLessEqual[] = "\xE2\x89\xA4", kGreaterEqual[] = "\xE2\x89\xA5";
const char kContinuation[] = "\xC2\xAC";

// compare cuts the range off at the end of the string, so a prefix reaching past it is simply
// unequal. The position itself must not exceed the size, or compare throws.
bool StartsAt(const std::string& s, size_t at, const char* what) { return s.compare(at, strlen(what), what) == 0; }

// Bytes from 0x80 up count as name bytes, which keeps UTF-8 letters whole. The multi-byte
// operators start with such bytes too, hence the explicit tests for them wherever names are
// scanned.
bool IsNameByte(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

// The order of the branches matters: the continuation sign must be tested before names, whose byte
// test would accept it, and both comment openers before the single symbols "-" and "(". The text
// is read once from left to right, and the first thing that fits no branch ends the compile.
std::vector<Token> Tokenise(const std::string& source) {
    std::vector<Token> tokens;
    auto push = [&](Token::Type type, std::string text) {
        Token token{type, std::move(text)};
        tokens.push_back(std::move(token));
    };
    size_t i = 0;
    const size_t n = source.size();
    while (i < n) {
        const char c = source[i];
        if (c == ' ' || c == '\t' || c == '\f' || c == '\v') {
            ++i;
        } else if (c == '\r' || c == '\n') {
            // CR LF counts as one line end.
            i += (c == '\r' && i + 1 < n && source[i + 1] == '\n') ? 2 : 1;
            push(Token::Eol, "");
        } else if (StartsAt(source, i, kContinuation)) {
            // "¬" joins the next line to this one.
            i += 2;
            while (i < n && (source[i] == ' ' || source[i] == '\t')) ++i;
            // Takes CR, LF or CR LF but pushes no Eol, so the parser sees one unbroken line.
            if (i < n && source[i] == '\r') ++i;
            if (i < n && source[i] == '\n') ++i;
        } else if (c == '-' && i + 1 < n && source[i + 1] == '-') {
            while (i < n && source[i] != '\r' && source[i] != '\n') ++i;
        } else if (c == '#') {
            while (i < n && source[i] != '\r' && source[i] != '\n') ++i;
        } else if (c == '(' && i + 1 < n && source[i + 1] == '*') {
            int depth = 0;
            // Depth counts nested comments: "(* a (* b *) c *)" goes 1, 2, 1, 0 and ends at the
            // last closer. The first pass consumes both opening characters, so in "(*)" the star
            // is not used again to close the comment.
            do {
                if (StartsAt(source, i, "(*")) {
                    ++depth;
                    i += 2;
                } else if (StartsAt(source, i, "*)")) {
                    --depth;
                    i += 2;
                } else {
                    ++i;
                }
            } while (depth > 0 && i < n);
            if (depth > 0) Fail(kErrExpected, "Expected \"*)\" but found end of script.");
        } else if (c == '"') {
            std::string text;
            ++i;
            for (;;) {
                if (i >= n) Fail(kErrExpected, "Expected \"\"\" but found end of script.");
                const char d = source[i++];
                if (d == '"') break;
                if (d == '\\' && i < n) {
                    const char e = source[i++];
                    text += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
                } else {
                    text += d;
                }
                // Measured in bytes while the literal grows, so an oversized one stops early.
                if (text.size() > kMaxSize) Fail(kErrTooLarge, "Out of memory.");
            }
            push(Token::String, std::move(text));
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(source[i + 1])))) {
            const size_t begin = i;
            bool real = false;
            while (i < n && std::isdigit(static_cast<unsigned char>(source[i]))) ++i;
            // The point belongs to the number only when a digit follows it. A number may also
            // start with the point: for ".5" the loop above reads no digits and this branch takes
            // the rest.
            if (i + 1 < n && source[i] == '.' && std::isdigit(static_cast<unsigned char>(source[i + 1]))) {
                real = true;
                ++i;
                while (i < n && std::isdigit(static_cast<unsigned char>(source[i]))) ++i;
            }
            if (i < n && (source[i] == 'e' || source[i] == 'E')) {
                // The exponent is looked at through j and taken only if a digit follows. In "2e+5"
                // the number runs to the 5; in "2e" the letter stays unread and the check below
                // rejects it.
                size_t j = i + 1;
                if (j < n && (source[j] == '+' || source[j] == '-')) ++j;
                if (j < n && std::isdigit(static_cast<unsigned char>(source[j]))) {
                    real = true;
                    i = j;
                    while (i < n && std::isdigit(static_cast<unsigned char>(source[i]))) ++i;
                }
            }
            const std::string text = source.substr(begin, i - begin);
            // Rejects names glued to a number, such as "12abc", yet lets a multi-byte comparison
            // follow directly even though its first byte looks like part of a name.
            if (i < n && IsNameByte(static_cast<unsigned char>(source[i])) && !StartsAt(source, i, kNotEqual) &&
                !StartsAt(source, i, kLessEqual) && !StartsAt(source, i, kGreaterEqual))
                Fail(kErrCantGoAfter, "An identifier can't go after this number.");
            Token token{real ? Token::Real : Token::Integer, text};
            // Fifteen digits always fit in 64 bits, so strtoll cannot overflow here. Longer digit
            // runs go through strtod and become reals, as do shorter ones above kMaxInteger.
            if (!real && text.size() <= 15) {
                token.integer = std::strtoll(text.c_str(), nullptr, 10);
                if (token.integer > kMaxInteger) {
                    token.type = Token::Real;
                    token.real = static_cast<double>(token.integer);
                }
            } else {
                token.type = Token::Real;
                token.real = std::strtod(text.c_str(), nullptr);
            }
            tokens.push_back(std::move(token));
        } else if (StartsAt(source, i, kNotEqual) || StartsAt(source, i, kLessEqual) || StartsAt(source, i, kGreaterEqual)) {
            push(Token::Symbol, source.substr(i, 3));
            i += 3;
        } else if (IsNameByte(static_cast<unsigned char>(c))) {
            const size_t begin = i;
            // Stops before an operator or continuation sign that follows the name without a space.
            while (i < n && IsNameByte(static_cast<unsigned char>(source[i])) && !StartsAt(source, i, kNotEqual) &&
                   !StartsAt(source, i, kLessEqual) && !StartsAt(source, i, kGreaterEqual) && !StartsAt(source, i, kContinuation))
                ++i;
            push(Token::Name, FoldCase(source.substr(begin, i - begin)));
        } else if ((c == '<' || c == '>') && i + 1 < n && source[i + 1] == '=') {
            push(Token::Symbol, source.substr(i, 2));
            i += 2;
        } else if (strchr("(){},:&+-*/^=<>", c)) {
            push(Token::Symbol, std::string(1, c));
            ++i;
        } else {
            Fail(kErrExpected, std::string("Expected expression but found unknown token."));
        }
    }
    // The extra Eol ends a last line that has no line break, and the closing End gives Peek
    // something to stay on.
    push(Token::Eol, "");
    push(Token::End, "");
    return tokens;
}

// Words that ExpectName and ParsePrimary refuse as names. Several of them, such as tell and try,
// have no syntax in this parser, so using one does not compile.
const std::set<std::string>& Reserved() {
    static const std::set<std::string> words = {
        "and", "or", "not", "is", "div", "mod", "item", "count", "length", "of", "set", "to", "return", "exit",
        "repeat", "if", "then", "else", "end", "times", "while", "until", "with", "from", "by", "in", "on",
        "property", "true", "false", "tell", "try", "as", "given", "global", "local", "considering", "ignoring",
        "script", "my", "me", "it", "error", "using", "timeout", "transaction", "prop", "its", "every", "whose",
        "where", "contains", "copy", "get", "put", "into", "run", "some", "the"};
    return words;
}

// ---- Parser ----

constexpr int kMaxNesting = 200;
// Bounds the height of a finished expression tree. Nesting does not catch long operator chains,
// because these are built in a loop without recursion.
constexpr int kMaxExpressionDepth = 500;
// Nested evaluations of one run (expressions inside handler calls inside expressions ...).
constexpr int kMaxEvaluationDepth = 2000;

// Each Parse method takes the tokens of its construct and leaves m_at on the first token after it.
// Statement methods leave the line end to their caller. There is no recovery: the first error is
// thrown and ends the parse.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : m_tokens(std::move(tokens)) {}

    std::unique_ptr<Program> ParseProgram() {
        auto program = std::make_unique<Program>();
        std::set<std::string> propertyNames;
        for (;;) {
            SkipEols();
            if (Peek().type == Token::End) break;
            if (IsWord("property") || IsWord("prop")) {
                ++m_at;
                const std::string name = ExpectName("property name");
                ExpectSymbol(":");
                NodePtr expression = ParseExpression();
                // Names and calls are refused because the value is computed now, when there is no
                // script to look anything up in. "property x : 2 * 3" stores 6, and a division by
                // zero in such a value is a compile error.
                if (!IsConstant(*expression)) Fail(kErrExpected, "Expected constant but found expression.");
                // The set exists to find duplicates; the program keeps its properties as a
                // sequence.
                if (!propertyNames.insert(name).second) Fail(kErrPropertyTwice, "The " + name + " property is specified more than once.");
                program->properties.emplace_back(name, EvaluateConstant(*expression));
                ExpectEndOfLine();
            } else if (IsWord("on") || IsWord("to")) {
                ++m_at;
                Handler handler;
                handler.name = ExpectName("handler name");
                ExpectSymbol("(");
                if (!IsSymbol(")")) {
                    for (;;) {
                        handler.parameters.push_back(ExpectName("parameter name"));
                        if (!AcceptSymbol(",")) break;
                    }
                }
                ExpectSymbol(")");
                ExpectEndOfLine();
                handler.body = ParseBlock();
                ExpectWord("end");
                // The name after "end" is optional but must match the heading. Both are folded, so
                // letter case may differ.
                if (Peek().type == Token::Name) {
                    if (Peek().text != handler.name) Fail(kErrExpected, "Expected \"end\" or \"end " + handler.name + "\" but found \"end " + Peek().text + "\".");
                    ++m_at;
                }
                ExpectEndOfLine();
                if (program->handlers.count(handler.name)) Fail(kErrHandlerTwice, "The " + handler.name + " handler is specified more than once.");
                // The key is a separate copy because the handler, with its name inside, is moved
                // into the same map entry.
                std::string name = handler.name;
                program->handlers.emplace(std::move(name), std::move(handler));
            } else {
                // A block takes its own end and else, so one that turns up here has nothing open
                // to belong to.
                if (IsWord("end") || IsWord("else")) Fail(kErrExpected, "Expected end of line, etc. but found \"" + Peek().text + "\".");
                program->body.push_back(ParseStatement());
                ExpectEndOfLine();
            }
        }
        return program;
    }

private:
    // Positions past the end are clamped to the End token, so looking ahead needs no bounds check.
    // This relies on the token list not being empty, which Tokenise ensures.
    const Token& Peek(size_t ahead = 0) const { return m_tokens[std::min(m_at + ahead, m_tokens.size() - 1)]; }
    // The type is compared as well, so a string literal "end" is not mistaken for the keyword.
    bool IsWord(const char* word, size_t ahead = 0) const { return Peek(ahead).type == Token::Name && Peek(ahead).text == word; }
    bool IsSymbol(const char* symbol) const { return Peek().type == Token::Symbol && Peek().text == symbol; }
    bool AcceptWord(const char* word) {
        if (!IsWord(word)) return false;
        ++m_at;
        return true;
    }
    bool AcceptSymbol(const char* symbol) {
        if (!IsSymbol(symbol)) return false;
        ++m_at;
        return true;
    }
    std::string Found() const {
        const Token& token = Peek();
        switch (token.type) {
            case Token::Name: return Reserved().count(token.text) ? "\"" + token.text + "\"" : "identifier";
            case Token::Integer:
            case Token::Real: return "number";
            case Token::String: return "\"\"\"";
            case Token::Symbol: return "\"" + token.text + "\"";
            case Token::Eol: return "end of line";
            case Token::End: return "end of script";
        }
        return "";
    }
    [[noreturn]] void Expected(const std::string& what) const { Fail(kErrExpected, "Expected " + what + " but found " + Found() + "."); }
    void ExpectWord(const char* word) {
        if (!AcceptWord(word)) Expected(std::string("\"") + word + "\"");
    }
    void ExpectSymbol(const char* symbol) {
        if (!AcceptSymbol(symbol)) Expected(std::string("\"") + symbol + "\"");
    }
    std::string ExpectName(const char* what) {
        if (Peek().type != Token::Name || Reserved().count(Peek().text)) Expected(what);
        return m_tokens[m_at++].text;
    }
    // End also counts as a line end but is not consumed, which leaves it for the loops that stop
    // on it.
    void ExpectEndOfLine() {
        if (Peek().type != Token::Eol && Peek().type != Token::End) {
            if (Peek().type == Token::Name && !Reserved().count(Peek().text)) Fail(kErrCantGoAfter, "An identifier can't go after this " + Previous() + ".");
            Expected("end of line");
        }
        if (Peek().type == Token::Eol) ++m_at;
    }
    std::string Previous() const {
        if (m_at == 0) return "token";
        const Token& token = m_tokens[m_at - 1];
        if (token.type == Token::Name) return "identifier";
        if (token.type == Token::Integer || token.type == Token::Real) return "number";
        if (token.type == Token::String) return "\"\"\"";
        return "\"" + token.text + "\"";
    }
    void SkipEols() {
        while (Peek().type == Token::Eol) ++m_at;
    }

    // Counts the parser's recursion and throws past kMaxNesting. A pair of brackets costs two
    // levels, one in ParsePrimary and one in ParseExpression: a top-level return with n pairs
    // around a number reaches 3 + 2n, so 98 pairs (199) compile and 99 (201) do not. If the
    // constructor throws, the count is not lowered again, which is harmless because the fault ends
    // the parse.
    struct Nesting {
        explicit Nesting(int& depth) : m_depth(depth) {
            if (++m_depth > kMaxNesting) Fail(kErrStackOverflow, "Stack overflow.");
        }
        ~Nesting() { --m_depth; }
        int& m_depth;
    };

    // Lines up to (not including) "end" or "else".
    std::vector<NodePtr> ParseBlock() {
        // Together with the one in ParseStatement this makes a nested if or repeat cost two
        // levels.
        Nesting nesting(m_depth);
        std::vector<NodePtr> block;
        for (;;) {
            SkipEols();
            if (Peek().type == Token::End) Expected("\"end\"");
            if (IsWord("end") || IsWord("else")) break;
            // A handler or property heading inside a block means that the block was not closed, so
            // the message asks for the missing "end".
            if (IsWord("property") || IsWord("on") || (IsWord("to") && Peek(1).type == Token::Name))
                Fail(kErrExpected, "Expected \"end\" but found \"" + Peek().text + "\".");
            block.push_back(ParseStatement());
            ExpectEndOfLine();
        }
        return block;
    }

    NodePtr Make(Kind kind) {
        auto node = std::make_unique<Node>();
        node->kind = kind;
        return node;
    }

    // The keyword picks the form; whatever starts with something else is parsed as an expression
    // whose value becomes the last value of the frame.
    NodePtr ParseStatement() {
        Nesting nesting(m_depth);
        if (AcceptWord("set")) {
            auto node = Make(Kind::Set);
            node->name = ExpectName("variable name");
            ExpectWord("to");
            node->children.push_back(ParseExpression());
            return node;
        }
        if (AcceptWord("return")) {
            auto node = Make(Kind::Return);
            if (Peek().type != Token::Eol && Peek().type != Token::End) node->children.push_back(ParseExpression());
            return node;
        }
        if (AcceptWord("exit")) {
            ExpectWord("repeat");
            return Make(Kind::ExitRepeat);
        }
        if (AcceptWord("if")) return ParseIf();
        if (AcceptWord("repeat")) return ParseRepeat();
        auto node = Make(Kind::Expression);
        node->children.push_back(ParseExpression());
        return node;
    }

    // Conditions go to children and bodies to blocks at the same index. An if, else if and else
    // chain thus has two children and three blocks, and Exec recognises the else body by its
    // having no condition.
    NodePtr ParseIf() {
        auto node = Make(Kind::If);
        node->children.push_back(ParseExpression());
        ExpectWord("then");
        // The one-line form takes a single statement and has neither else nor end; the caller
        // checks the end of the line.
        if (Peek().type != Token::Eol) {
            std::vector<NodePtr> block;
            block.push_back(ParseStatement());
            node->blocks.push_back(std::move(block));
            return node;
        }
        ++m_at;
        node->blocks.push_back(ParseBlock());
        while (AcceptWord("else")) {
            if (AcceptWord("if")) {
                node->children.push_back(ParseExpression());
                ExpectWord("then");
                if (Peek().type != Token::Eol) Expected("end of line");
                ++m_at;
                node->blocks.push_back(ParseBlock());
                continue;
            }
            if (Peek().type != Token::Eol) Expected("end of line");
            ++m_at;
            node->blocks.push_back(ParseBlock());
            // Nothing may follow a plain else but the end, so a second else is reported here.
            if (IsWord("else")) Expected("\"end\"");
            break;
        }
        ExpectWord("end");
        // The word after "end" may be left out. A wrong one, such as "end repeat", stays unread
        // and fails the caller's check for the end of the line.
        AcceptWord("if");
        return node;
    }

    // The word after "repeat" decides the form. The count form has no keyword in front, so it is
    // what remains, and its expression stops at "times" because that word is reserved.
    NodePtr ParseRepeat() {
        NodePtr node;
        if (Peek().type == Token::Eol) {
            node = Make(Kind::RepeatForever);
        } else if (AcceptWord("while")) {
            node = Make(Kind::RepeatWhile);
            node->children.push_back(ParseExpression());
        } else if (AcceptWord("until")) {
            node = Make(Kind::RepeatUntil);
            node->children.push_back(ParseExpression());
        } else if (AcceptWord("with")) {
            const std::string name = ExpectName("variable name");
            if (AcceptWord("from")) {
                node = Make(Kind::RepeatFrom);
                node->children.push_back(ParseExpression());
                ExpectWord("to");
                node->children.push_back(ParseExpression());
                if (AcceptWord("by")) node->children.push_back(ParseExpression());
            } else {
                ExpectWord("in");
                node = Make(Kind::RepeatIn);
                node->children.push_back(ParseExpression());
            }
            // Set after both branches, since the node is created only once "from" or "in" is
            // known.
            node->name = name;
        } else {
            node = Make(Kind::RepeatTimes);
            node->children.push_back(ParseExpression());
            ExpectWord("times");
        }
        if (Peek().type != Token::Eol) Expected("end of line");
        ++m_at;
        node->blocks.push_back(ParseBlock());
        ExpectWord("end");
        AcceptWord("repeat");
        return node;
    }

    // A node over its children; an expression deeper than kMaxExpressionDepth (a long chain of
    // operators) does not compile, so that neither running nor freeing it can exhaust the stack.
    static NodePtr Over(NodePtr node) {
        // A leaf has depth 1, so 1 + 2 has depth 2 and 1 + 2 + 3 has depth 3. A chain of 499
        // operators over plain operands reaches 500 and compiles; one more does not. Children must
        // be complete before this is called, because their depth is read once.
        for (const NodePtr& child : node->children) node->depth = std::max(node->depth, child->depth + 1);
        if (node->depth > kMaxExpressionDepth) Fail(kErrStackOverflow, "Stack overflow.");
        return node;
    }
    NodePtr Binary(Op op, NodePtr left, NodePtr right) {
        auto node = Make(Kind::Binary);
        node->op = op;
        node->children.push_back(std::move(left));
        node->children.push_back(std::move(right));
        return Over(std::move(node));
    }

    // Entry to the precedence ladder, loosest first: or, and, not, comparison, &, + and -, then *
    // / div mod, ^, unary minus, primary. Each method parses its operands with the next tighter
    // one, so adding an operator means choosing the method at its level.
    NodePtr ParseExpression() {
        Nesting nesting(m_depth);
        NodePtr left = ParseAnd();
        while (AcceptWord("or")) {
            auto node = Make(Kind::Or);
            node->children.push_back(std::move(left));
            node->children.push_back(ParseAnd());
            left = Over(std::move(node));
        }
        return left;
    }
    NodePtr ParseAnd() {
        NodePtr left = ParseNot();
        while (AcceptWord("and")) {
            auto node = Make(Kind::And);
            node->children.push_back(std::move(left));
            node->children.push_back(ParseNot());
            left = Over(std::move(node));
        }
        return left;
    }
    NodePtr ParseNot() {
        if (AcceptWord("not")) {
            Nesting nesting(m_depth);
            auto node = Make(Kind::Not);
            // The operand is again a not or a comparison, so "not a = b" means not (a = b).
            node->children.push_back(ParseNot());
            return Over(std::move(node));
        }
        return ParseComparison();
    }
    NodePtr ParseComparison() {
        NodePtr left = ParseConcat();
        Op op;
        if (AcceptWord("is")) {
            // "is not" is taken as one operator: "x is not true" compares x with true for
            // inequality and does not negate true.
            op = AcceptWord("not") ? Op::NotEqual : Op::Equal;
        } else if (AcceptSymbol("=")) {
            op = Op::Equal;
        } else if (AcceptSymbol(kNotEqual)) {
            op = Op::NotEqual;
        } else if (AcceptSymbol("<")) {
            op = Op::Less;
        } else if (AcceptSymbol(">")) {
            op = Op::Greater;
        } else if (AcceptSymbol("<=") || AcceptSymbol(kLessEqual)) {
            op = Op::LessEqual;
        } else if (AcceptSymbol(">=") || AcceptSymbol(kGreaterEqual)) {
            op = Op::GreaterEqual;
        } else {
            return left;
        }
        // There is no loop here, so comparisons do not chain: in "a = b = c" the second sign is
        // left over and the caller rejects it.
        return Binary(op, std::move(left), ParseConcat());
    }
    NodePtr ParseConcat() {
        NodePtr left = ParseSum();
        while (AcceptSymbol("&")) left = Binary(Op::Concat, std::move(left), ParseSum());
        return left;
    }
    // The loop hangs each result on the left of the next operator, which makes the operators
    // left-associative: 10 - 4 - 3 is (10 - 4) - 3 = 3.
    NodePtr ParseSum() {
        NodePtr left = ParseProduct();
        for (;;) {
            if (AcceptSymbol("+")) {
                left = Binary(Op::Add, std::move(left), ParseProduct());
            } else if (AcceptSymbol("-")) {
                left = Binary(Op::Subtract, std::move(left), ParseProduct());
            } else {
                return left;
            }
        }
    }
    NodePtr ParseProduct() {
        NodePtr left = ParsePower();
        for (;;) {
            if (AcceptSymbol("*")) {
                left = Binary(Op::Multiply, std::move(left), ParsePower());
            } else if (AcceptSymbol("/")) {
                left = Binary(Op::Divide, std::move(left), ParsePower());
            } else if (AcceptWord("div")) {
                left = Binary(Op::IntDivide, std::move(left), ParsePower());
            } else if (AcceptWord("mod")) {
                left = Binary(Op::Modulo, std::move(left), ParsePower());
            } else {
                return left;
            }
        }
    }
    // Recursing on the right makes ^ right-associative: 2 ^ 3 ^ 2 is 2 ^ 9 = 512. The left side
    // comes from ParseUnary, so the minus binds tighter and -2 ^ 2 is 4.
    NodePtr ParsePower() {
        NodePtr left = ParseUnary();
        if (AcceptSymbol("^")) {
            Nesting nesting(m_depth);
            return Binary(Op::Power, std::move(left), ParsePower());
        }
        return left;
    }
    NodePtr ParseUnary() {
        if (AcceptSymbol("-")) {
            Nesting nesting(m_depth);
            auto node = Make(Kind::Negate);
            node->children.push_back(ParseUnary());
            return Over(std::move(node));
        }
        return ParsePrimary();
    }
    NodePtr ParsePrimary() {
        Nesting nesting(m_depth);
        // The reference stays valid while m_at moves on, because the token list is not changed
        // during parsing.
        const Token& token = Peek();
        if (token.type == Token::Integer || token.type == Token::Real || token.type == Token::String) {
            auto node = Make(Kind::Literal);
            node->literal = token.type == Token::Integer ? Value::Integer(token.integer)
                            : token.type == Token::Real  ? Value::Real(token.real)
                                                         : Value::Text(token.text);
            ++m_at;
            return node;
        }
        if (AcceptWord("true")) {
            auto node = Make(Kind::Literal);
            node->literal = Value::Boolean(true);
            return node;
        }
        if (AcceptWord("false")) {
            auto node = Make(Kind::Literal);
            node->literal = Value::Boolean(false);
            return node;
        }
        if (AcceptSymbol("{")) {
            auto node = Make(Kind::ListLiteral);
            if (!IsSymbol("}")) {
                for (;;) {
                    node->children.push_back(ParseExpression());
                    if (!AcceptSymbol(",")) break;
                }
            }
            ExpectSymbol("}");
            return Over(std::move(node));
        }
        if (AcceptSymbol("(")) {
            // Brackets leave no node of their own; the shape of the tree already holds the
            // grouping.
            NodePtr inner = ParseExpression();
            ExpectSymbol(")");
            return inner;
        }
        if (AcceptWord("item")) {
            auto node = Make(Kind::Item);
            // The index may be a full expression because the reserved "of" ends it. The container
            // is a primary only, so "item 1 of x & y" joins y to the item, while "item 1 of item 2
            // of x" still nests.
            node->children.push_back(ParseExpression());
            ExpectWord("of");
            node->children.push_back(ParsePrimary());
            return Over(std::move(node));
        }
        if (AcceptWord("count") || AcceptWord("length")) {
            auto node = Make(Kind::Count);
            // "of" is optional, and the operand is a primary, so "count x + 1" adds 1 to the
            // count.
            AcceptWord("of");
            node->children.push_back(ParsePrimary());
            return Over(std::move(node));
        }
        if (token.type == Token::Name && !Reserved().count(token.text)) {
            const std::string name = token.text;
            ++m_at;
            // A name followed by "(" is a call; whether such a handler exists is found out when
            // the call runs.
            if (AcceptSymbol("(")) {
                auto node = Make(Kind::Call);
                node->name = name;
                if (!IsSymbol(")")) {
                    for (;;) {
                        node->children.push_back(ParseExpression());
                        if (!AcceptSymbol(",")) break;
                    }
                }
                ExpectSymbol(")");
                return Over(std::move(node));
            }
            auto node = Make(Kind::Name);
            node->name = name;
            return node;
        }
        Expected("expression");
    }

    // Literals, lists and operators pass at any depth; one name or call anywhere below makes the
    // whole expression unfit. EvaluateConstant depends on this test having been made.
    static bool IsConstant(const Node& node) {
        if (node.kind == Kind::Name || node.kind == Kind::Call) return false;
        for (const NodePtr& child : node.children)
            if (!IsConstant(*child)) return false;
        return true;
    }
    // Defined further down, after the Interpreter class it needs.
    Value EvaluateConstant(const Node& node);

    std::vector<Token> m_tokens;
    size_t m_at = 0;
    // The shared recursion count, raised and lowered through Nesting.
    int m_depth = 0;
};

// ---- Interpreter ----

class Interpreter {
public:
    Interpreter(Script& script, const std::function<bool()>& cancelled, size_t maxSize)
        : m_script(script), m_cancelled(cancelled), m_maxSize(maxSize) {}

    // Gives the value of an executed return, or else the last expression or set. The flag is
    // needed because a bare return yields no value and must not fall back to the last one.
    Value RunTop() {
        Frame frame{true, {}, Value(), Value()};
        m_frame = &frame;
        ExecBlock(m_script.program->body);
        return frame.returned ? frame.result : frame.last;
    }

    // Runs a handler in a new frame. The argument count must match exactly. Up to 256 calls may be
    // open at once, so the 257th nested one fails. The name must already be folded.
    Value Call(const std::string& name, std::vector<Value> arguments) {
        const auto it = m_script.program->handlers.find(name);
        if (it == m_script.program->handlers.end())
            Fail(kEventNotHandled, "The script doesn't understand the \"" + name + "\" message.");
        const Handler& handler = it->second;
        if (arguments.size() != handler.parameters.size())
            Fail(kErrParameterCount, "The " + name + " handler takes " + std::to_string(handler.parameters.size()) + " parameters.");
        if (m_callDepth >= kMaxCallDepth) Fail(kErrStackOverflow, "Stack overflow.");
        CheckCancelled();
        Frame frame{false, {}, Value(), Value()};
        // Parameters are ordinary locals, so they hide properties of the same name and can be
        // assigned to.
        for (size_t i = 0; i < arguments.size(); ++i) frame.locals[handler.parameters[i]] = std::move(arguments[i]);
        Frame* const caller = m_frame;
        m_frame = &frame;
        ++m_callDepth;
        // A destructor puts the caller's frame and the depth back, so this also happens when the
        // body throws.
        struct Restore {
            ~Restore() {
                self->m_frame = caller;
                --self->m_callDepth;
            }
            Interpreter* self;
            Frame* caller;
        } restore{this, caller};
        ExecBlock(handler.body);
        return frame.returned ? frame.result : frame.last;
    }

    Value Evaluate(const Node& node);

private:
    Value CallNode(const Node& node) {
        std::vector<Value> arguments;
        // Arguments are evaluated left to right in the caller's frame; Call switches frames only
        // afterwards.
        for (const NodePtr& child : node.children) arguments.push_back(Evaluate(*child));
        return Call(node.name, std::move(arguments));
    }

    // State of one running body, held as a local variable of RunTop or Call and reached through
    // m_frame.
    struct Frame {
        // True for the script's top level, whose variables go to the Script; locals then stays
        // empty.
        bool top;
        std::unordered_map<std::string, Value> locals;
        Value last;    // the last expression or set executed
        Value result;  // the returned value
        bool returned = false;
    };
    // Tells the enclosing blocks why a statement ended. Exit is used up by the innermost loop,
    // whereas Return passes through loops up to the handler or top level.
    enum class Flow { Normal, Return, Exit };

    void CheckCancelled() {
        // An empty function means that the run cannot be cancelled.
        if (m_cancelled && m_cancelled()) Fail(kErrCancelled, "User canceled.");
    }

    // In a handler the order is locals, then properties; at the top level it is properties, then
    // variables. A handler therefore does not see top-level variables, and reading one there
    // raises the undefined error.
    Value Lookup(const std::string& name) {
        if (!m_frame->top) {
            const auto local = m_frame->locals.find(name);
            if (local != m_frame->locals.end()) return local->second;
        }
        const auto property = m_script.properties.find(name);
        if (property != m_script.properties.end()) return property->second;
        if (m_frame->top) {
            const auto variable = m_script.variables.find(name);
            if (variable != m_script.variables.end()) return variable->second;
        }
        Fail(kErrUndefined, "The variable " + name + " is not defined.");
    }

    // Follows the same order as Lookup, so a name is written where it would be read. In a handler,
    // setting a property's name changes the property for later runs too, unless a local has that
    // name; an unknown name becomes a new local.
    void Assign(const std::string& name, Value value) {
        if (!m_frame->top) {
            const auto local = m_frame->locals.find(name);
            if (local != m_frame->locals.end()) {
                local->second = std::move(value);
                return;
            }
        }
        const auto property = m_script.properties.find(name);
        if (property != m_script.properties.end()) {
            property->second = std::move(value);
            return;
        }
        (m_frame->top ? m_script.variables : m_frame->locals)[name] = std::move(value);
    }

    Flow ExecBlock(const std::vector<NodePtr>& block) {
        for (const NodePtr& statement : block) {
            const Flow flow = Exec(*statement);
            if (flow != Flow::Normal) return flow;
        }
        return Flow::Normal;
    }

    // One pass of a loop. The cancel check follows the body, so even an empty endless repeat can
    // be stopped.
    Flow Loop(const Node& node) {
        const Flow flow = ExecBlock(node.blocks[0]);
        CheckCancelled();
        return flow;
    }

    Flow Exec(const Node& node) {
        switch (node.kind) {
            case Kind::Set: {
                Value value = Evaluate(*node.children[0]);
                // Kept before the value is moved away, so a script ending in "set x to 3" yields
                // 3.
                m_frame->last = value;
                Assign(node.name, std::move(value));
                return Flow::Normal;
            }
            case Kind::Return:
                m_frame->result = node.children.empty() ? Value() : Evaluate(*node.children[0]);
                m_frame->returned = true;
                return Flow::Return;
            case Kind::ExitRepeat: return Flow::Exit;
            case Kind::Expression: {
                // A handler call on its own line may have no value; anywhere else it must.
                const Node& expression = *node.children[0];
                m_frame->last = expression.kind == Kind::Call ? CallNode(expression) : Evaluate(expression);
                return Flow::Normal;
            }
            case Kind::If:
                for (size_t i = 0; i < node.blocks.size(); ++i) {
                    // A block without a condition at its index is the else body and runs when it
                    // is reached. The flow of the chosen block is handed on, so exit repeat works
                    // from inside an if.
                    if (i < node.children.size() && !ToBoolean(Evaluate(*node.children[i]))) continue;
                    return ExecBlock(node.blocks[i]);
                }
                return Flow::Normal;
            case Kind::RepeatForever:
                for (;;) {
                    const Flow flow = Loop(node);
                    // Exit ends this loop alone and becomes Normal; Return is passed on so that
                    // outer loops stop as well. The other loops do the same.
                    if (flow != Flow::Normal) return flow == Flow::Exit ? Flow::Normal : flow;
                }
            case Kind::RepeatTimes: {
                // Evaluated once before the first pass; with 0 or a negative count the body does
                // not run.
                const int64_t times = ToInteger(Evaluate(*node.children[0]));
                for (int64_t i = 0; i < times; ++i) {
                    const Flow flow = Loop(node);
                    if (flow != Flow::Normal) return flow == Flow::Exit ? Flow::Normal : flow;
                }
                return Flow::Normal;
            }
            case Kind::RepeatWhile:
            case Kind::RepeatUntil: {
                const bool until = node.kind == Kind::RepeatUntil;
                // One test serves both forms: while goes on as long as the condition is true,
                // until as long as it is false. It is evaluated anew before each pass, so the body
                // may not run at all.
                while (ToBoolean(Evaluate(*node.children[0])) != until) {
                    const Flow flow = Loop(node);
                    if (flow != Flow::Normal) return flow == Flow::Exit ? Flow::Normal : flow;
                }
                return Flow::Normal;
            }
            case Kind::RepeatFrom: return RepeatFrom(node);
            case Kind::RepeatIn: {
                const Value collection = Evaluate(*node.children[0]);
                // The items are gathered before the first pass, so assigning to the collection's
                // variable in the body does not change which items are visited.
                std::vector<Value> items;
                if (collection.type == Value::Type::List) {
                    items = *collection.list;
                } else if (collection.type == Value::Type::Text) {
                    const std::vector<size_t> at = CharacterOffsets(*collection.text);
                    // The offsets hold the start of each character plus the end of the text, so n
                    // + 1 entries give n characters: for "abc" they are 0, 1, 2, 3 and the pieces
                    // start at 0, 1 and 2.
                    for (size_t i = 0; i + 1 < at.size(); ++i) items.push_back(Value::Text(collection.text->substr(at[i], at[i + 1] - at[i])));
                } else {
                    Fail(kErrCantMake, "Can't make " + DisplayText(collection) + " into type list.");
                }
                for (Value& item : items) {
                    Assign(node.name, std::move(item));
                    const Flow flow = Loop(node);
                    if (flow != Flow::Normal) return flow == Flow::Exit ? Flow::Normal : flow;
                }
                return Flow::Normal;
            }
            default: m_frame->last = Evaluate(node); return Flow::Normal;
        }
    }

    // Start, end and step are evaluated once, and the count runs in a native variable, so
    // assigning to the loop variable in the body does not alter the passes. The end is included:
    // from 10 to 1 by -3 gives 10, 7, 4, 1. Without a step it is 1, so from 5 to 1 runs no pass.
    Flow RepeatFrom(const Node& node) {
        const Value from = ToNumber(Evaluate(*node.children[0]));
        const Value to = ToNumber(Evaluate(*node.children[1]));
        const Value by = node.children.size() > 2 ? ToNumber(Evaluate(*node.children[2])) : Value::Integer(1);
        // One real among the three turns the whole count into reals: from 1 to 2 by 0.5 gives the
        // reals 1, 1.5 and 2.
        if (from.type == Value::Type::Integer && to.type == Value::Type::Integer && by.type == Value::Type::Integer) {
            const int64_t step = by.integer;
            for (int64_t i = from.integer; step >= 0 ? i <= to.integer : i >= to.integer; i += step) {
                Assign(node.name, Value::Integer(i));
                const Flow flow = Loop(node);
                if (flow != Flow::Normal) return flow == Flow::Exit ? Flow::Normal : flow;
            }
            return Flow::Normal;
        }
        const double start = ToReal(from), end = ToReal(to), step = ToReal(by);
        for (double x = start; step >= 0 ? x <= end : x >= end; x += step) {
            Assign(node.name, Value::Real(x));
            const Flow flow = Loop(node);
            if (flow != Flow::Normal) return flow == Flow::Exit ? Flow::Normal : flow;
        }
        return Flow::Normal;
    }

    Value Arithmetic(Op op, const Value& leftValue, const Value& rightValue);
    Value Concat(const Value& left, const Value& right);
    bool Equal(const Value& left, const Value& right);
    int Order(const Value& left, const Value& right);

    void CheckSize(size_t size) const {
        if (size > m_maxSize) Fail(kErrTooLarge, "Out of memory.");
    }

    Script& m_script;
    // A reference, so the function must outlive the interpreter; a temporary must not be passed to
    // the constructor.
    const std::function<bool()>& m_cancelled;
    const size_t m_maxSize;
    // The frame being run. It is null until RunTop or Call sets it, and Lookup and Assign use it
    // unchecked.
    Frame* m_frame = nullptr;
    int m_callDepth = 0;
    // Counts open Evaluate calls across handler calls, which the call depth alone would not bound.
    int m_evaluationDepth = 0;
};

// Both operands become numbers first. Add, Subtract, Multiply, IntDivide and Modulo work on
// integers when both sides are integers; Divide and Power give reals, so 6 / 2 is the real 3.
Value Interpreter::Arithmetic(Op op, const Value& leftValue, const Value& rightValue) {
    const Value left = ToNumber(leftValue), right = ToNumber(rightValue);
    const bool integers = left.type == Value::Type::Integer && right.type == Value::Type::Integer;
    const double a = ToReal(left), b = ToReal(right);
    switch (op) {
        case Op::Add: return integers ? Value::Integer(left.integer + right.integer) : Value::Real(a + b);
        case Op::Subtract: return integers ? Value::Integer(left.integer - right.integer) : Value::Real(a - b);
        case Op::Multiply: return integers ? Value::Integer(left.integer * right.integer) : Value::Real(a * b);
        case Op::Divide:
            if (b == 0) Fail(kErrDivisionByZero, "Can't divide " + DisplayText(left) + " by zero.");
            return Value::Real(a / b);
        case Op::IntDivide: {
            if (b == 0) Fail(kErrDivisionByZero, "Can't divide " + DisplayText(left) + " by zero.");
            // Integer division truncates towards zero: -7 div 2 is -3. Modulo matches it and takes
            // the sign of the left side, so -7 mod 2 is -1.
            if (integers) return Value::Integer(left.integer / right.integer);
            const double quotient = std::trunc(a / b);
            // The range is tested before the cast, because converting a double that does not fit
            // int64_t is undefined. A quotient that is too large stays real; 7.5 div 2 gives the
            // integer 3.
            return std::fabs(quotient) <= kMaxInteger ? Value::Integer(static_cast<int64_t>(quotient)) : Value::Real(quotient);
        }
        case Op::Modulo:
            if (b == 0) Fail(kErrDivisionByZero, "Can't divide " + DisplayText(left) + " by zero.");
            if (integers) return Value::Integer(left.integer % right.integer);
            return Value::Real(std::fmod(a, b));
        case Op::Power: return Value::Real(std::pow(a, b));
        default: break;
    }
    return Value();
}

// The left operand decides the result: a text gives a text, everything else a list. So 1 & 2 is
// {1, 2}, and {1} & {2, 3} is {1, 2, 3}, because lists are spliced in rather than nested.
Value Interpreter::Concat(const Value& left, const Value& right) {
    if (left.type == Value::Type::Text) {
        const std::string tail = ToText(right);
        std::string joined;
        joined.reserve(left.text->size() + tail.size());
        joined.append(*left.text).append(tail);
        // The limit is in characters, and a text has no more characters than bytes, so the slower
        // count is needed only when the byte size is above the limit.
        if (joined.size() > m_maxSize) CheckSize(CharacterCount(joined));
        return Value::Text(std::move(joined));
    }
    std::vector<Value> items;
    auto append = [this, &items](const Value& value) {
        if (value.type == Value::Type::List) {
            // Checked before inserting, so the items do not grow past the limit first.
            CheckSize(items.size() + value.list->size());
            items.insert(items.end(), value.list->begin(), value.list->end());
        } else {
            CheckSize(items.size() + 1);
            items.push_back(value);
        }
    };
    append(left);
    append(right);
    return Value::List(std::move(items));
}

// Numbers compare by value whatever their type, so 1 = 1.0 holds. Otherwise different types are
// unequal without conversion: 1 = "1" is false. Texts ignore letter case, and lists compare item
// by item under these same rules.
bool Interpreter::Equal(const Value& left, const Value& right) {
    if (left.IsNumber() && right.IsNumber()) return ToReal(left) == ToReal(right);
    if (left.type != right.type) return false;
    switch (left.type) {
        case Value::Type::Text: return FoldCase(*left.text) == FoldCase(*right.text);
        case Value::Type::Boolean: return left.boolean == right.boolean;
        case Value::Type::List:
            if (left.list->size() != right.list->size()) return false;
            for (size_t i = 0; i < left.list->size(); ++i)
                if (!Equal((*left.list)[i], (*right.list)[i])) return false;
            return true;
        default: return true;
    }
}

// Returns -1, 0 or 1. The left operand decides how the right one is converted. Texts are compared
// byte by byte after folding, so "10" comes before "9" although 10 is greater than 9. Booleans and
// lists on the left have no order and raise an error.
int Interpreter::Order(const Value& left, const Value& right) {
    if (left.IsNumber()) {
        const double a = ToReal(left), b = ToReal(right);
        return a < b ? -1 : a > b ? 1 : 0;
    }
    if (left.type == Value::Type::Text) {
        const std::string a = FoldCase(*left.text), b = FoldCase(ToText(right));
        return a.compare(b) < 0 ? -1 : a == b ? 0 : 1;
    }
    Fail(kErrCantMake, "Can't compare " + DisplayText(left) + " and " + DisplayText(right) + ".");
}

Value Interpreter::Evaluate(const Node& node) {
    // Tested before the guard raises the count, so at most 2000 evaluations are open. Recursive
    // handlers can get here before the call limit when each call sits deep inside an expression.
    if (m_evaluationDepth >= kMaxEvaluationDepth) Fail(kErrStackOverflow, "Stack overflow.");
    struct Deeper {
        explicit Deeper(int& depth) : m_depth(depth) { ++m_depth; }
        ~Deeper() { --m_depth; }
        int& m_depth;
    } deeper(m_evaluationDepth);
    switch (node.kind) {
        case Kind::Literal: return node.literal;
        case Kind::ListLiteral: {
            std::vector<Value> items;
            items.reserve(node.children.size());
            for (const NodePtr& child : node.children) items.push_back(Evaluate(*child));
            return Value::List(std::move(items));
        }
        case Kind::Name: return Lookup(node.name);
        case Kind::Call: {
            Value result = CallNode(node);
            // Inside an expression a call must yield something, so no None value reaches
            // variables, lists or operators this way.
            if (result.type == Value::Type::None) Fail(kErrUndefined, "The variable result is not defined.");
            return result;
        }
        case Kind::Item: {
            const int64_t index = ToInteger(Evaluate(*node.children[0]));
            const Value container = Evaluate(*node.children[1]);
            if (container.type == Value::Type::List) {
                const int64_t count = static_cast<int64_t>(container.list->size());
                // Indexes start at 1, and negative ones count from the end: with 4 items, -1 gives
                // 4 + 1 - 1 = 4. Index 0 and -5 both give 0, fail the range test and fall through
                // to the error below.
                const int64_t at = index < 0 ? count + 1 + index : index;
                if (at >= 1 && at <= count) return (*container.list)[static_cast<size_t>(at - 1)];
            } else if (container.type == Value::Type::Text) {
                const std::vector<size_t> offsets = CharacterOffsets(*container.text);
                const int64_t count = static_cast<int64_t>(offsets.size()) - 1;
                const int64_t at = index < 0 ? count + 1 + index : index;
                // Cuts out a whole character by its byte offsets, so a multi-byte character is not
                // split.
                if (at >= 1 && at <= count)
                    return Value::Text(container.text->substr(offsets[at - 1], offsets[at] - offsets[at - 1]));
            }
            Fail(kErrCantGet, "Can't get item " + std::to_string(index) + " of " + DisplayText(container) + ".");
        }
        case Kind::Count: {
            const Value container = Evaluate(*node.children[0]);
            if (container.type == Value::Type::List) return Value::Integer(static_cast<int64_t>(container.list->size()));
            if (container.type == Value::Type::Text) return Value::Integer(static_cast<int64_t>(CharacterCount(*container.text)));
            Fail(kErrCantGet, "Can't get count of " + DisplayText(container) + ".");
        }
        case Kind::Negate: {
            const Value value = ToNumber(Evaluate(*node.children[0]));
            return value.type == Value::Type::Integer ? Value::Integer(-value.integer) : Value::Real(-value.real);
        }
        case Kind::Not: return Value::Boolean(!ToBoolean(Evaluate(*node.children[0])));
        // The right side is evaluated only if the left does not settle the result, so in "false
        // and f()" the handler f is not called. An operand that is evaluated must convert to a
        // boolean.
        case Kind::And: return Value::Boolean(ToBoolean(Evaluate(*node.children[0])) && ToBoolean(Evaluate(*node.children[1])));
        case Kind::Or: return Value::Boolean(ToBoolean(Evaluate(*node.children[0])) || ToBoolean(Evaluate(*node.children[1])));
        case Kind::Binary: {
            // Both operands are evaluated before the operator is applied, left first.
            const Value left = Evaluate(*node.children[0]);
            const Value right = Evaluate(*node.children[1]);
            switch (node.op) {
                case Op::Concat: return Concat(left, right);
                case Op::Equal: return Value::Boolean(Equal(left, right));
                case Op::NotEqual: return Value::Boolean(!Equal(left, right));
                case Op::Less: return Value::Boolean(Order(left, right) < 0);
                case Op::Greater: return Value::Boolean(Order(left, right) > 0);
                case Op::LessEqual: return Value::Boolean(Order(left, right) <= 0);
                case Op::GreaterEqual: return Value::Boolean(Order(left, right) >= 0);
                default: return Arithmetic(node.op, left, right);
            }
        }
        default: break;
    }
    Fail(kErrExpected, "Expected expression.");
}

// Runs on an empty script and without a frame, so a name would make Lookup use a null m_frame;
// IsConstant must have passed first.
Value Parser::EvaluateConstant(const Node& node) {
    Script empty;
    empty.program = std::make_unique<Program>();
    // Has to be a named variable, because the interpreter keeps a reference to it. Being empty, it
    // switches the cancel check off.
    const std::function<bool()> never;
    Interpreter interpreter(empty, never, kMaxSize);
    return interpreter.Evaluate(node);
}

}  // namespace

std::unique_ptr<Program> CompileProgram(const std::string& source) { return Parser(Tokenise(source)).ParseProgram(); }

// Puts properties back to their compiled values and forgets variables and properties added later.
// Compile must set program before calling this, since without one both maps end up empty. Runs do
// not call it, so changes carry over from one run to the next.
void Script::Reset() {
    properties.clear();
    variables.clear();
    if (program)
        for (const auto& property : program->properties) properties[property.first] = property.second;
}

// Frames and depth counts start fresh with the new interpreter; what the run leaves behind is in
// script.
Value RunScript(Script& script, const std::function<bool()>& cancelled, size_t maxSize) {
    Interpreter interpreter(script, cancelled, maxSize);
    return interpreter.RunTop();
}

Value CallHandler(Script& script, const std::string& name, const std::vector<Value>& arguments,
                  const std::function<bool()>& cancelled, size_t maxSize) {
    // Enters the handler without running the top level, so it sees property values as earlier runs
    // or callers left them. The call itself counts as the first of the nested calls.
    Interpreter interpreter(script, cancelled, maxSize);
    return interpreter.Call(name, arguments);
}

}  // namespace scriptcomponent
