#include "online/HtmlBlock.h"

#include <QStringList>

#include <gumbo.h>

#include <cstring>
#include <vector>

namespace {

QString AttributeOf(const GumboElement& element, const char* name)
{
    const GumboAttribute* a = gumbo_get_attribute(&element.attributes, name);
    return a ? QString::fromUtf8(a->value) : QString();
}

// Depth first in document order. Pages may nest deeper than the call stack allows, so the walks here keep
// their own stack.
const GumboNode* FindDiv(const GumboNode* root, const char* attribute, const QString& wanted)
{
    std::vector<const GumboNode*> stack{root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE && node->type != GUMBO_NODE_DOCUMENT)
            continue;
        if (node->type != GUMBO_NODE_DOCUMENT && node->v.element.tag == GUMBO_TAG_DIV &&
            AttributeOf(node->v.element, attribute).toLower() == wanted)
            return node;
        const GumboVector& children = node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children
                                                                        : node->v.element.children;
        for (unsigned i = children.length; i > 0; --i)
            stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
    }
    return nullptr;
}

bool IsBlock(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_BLOCKQUOTE: return true;
    default: return false;
    }
}

// The text as a browser would show it, with explicit line breaks as '\n'.
class TTextWriter {
public:
    void Text(const QString& text)
    {
        for (QChar c : text) {
            if (c.isSpace()) {
                FPendingSpace = !FText.isEmpty() && !FText.endsWith(QLatin1Char('\n'));
                continue;
            }
            if (FPendingSpace)
                FText += QLatin1Char(' ');
            FPendingSpace = false;
            FText += c;
        }
    }
    void Break()
    {
        FPendingSpace = false;
        FText += QLatin1Char('\n');
    }
    void SoftBreak()
    {
        if (!FText.isEmpty() && !FText.endsWith(QLatin1Char('\n')))
            Break();
    }
    void Walk(const GumboNode* root)
    {
        struct TOpen {
            const GumboNode* Node;
            unsigned Next;
            bool Block;
        };
        std::vector<TOpen> open;
        const auto enter = [&](const GumboNode* node) {
            switch (node->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_CDATA:
            case GUMBO_NODE_WHITESPACE: Text(QString::fromUtf8(node->v.text.text)); return;
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE: break;
            default: return;
            }
            const GumboElement& e = node->v.element;
            switch (e.tag) {
            case GUMBO_TAG_A:
            case GUMBO_TAG_SCRIPT:
            case GUMBO_TAG_STYLE:
            case GUMBO_TAG_NOSCRIPT: return;
            case GUMBO_TAG_BR: Break(); return;
            case GUMBO_TAG_SPAN: Break(); break;
            default: break;
            }
            const bool block = IsBlock(e.tag);
            if (block)
                SoftBreak();
            open.push_back({node, 0, block});
        };
        enter(root);
        while (!open.empty()) {
            const GumboVector& children = open.back().Node->v.element.children;
            if (open.back().Next < children.length) {
                enter(static_cast<const GumboNode*>(children.data[open.back().Next++]));
            } else {
                if (open.back().Block)
                    SoftBreak();
                open.pop_back();
            }
        }
    }
    QString Result() const
    {
        QStringList lines = FText.split(QLatin1Char('\n'));
        for (QString& line : lines)
            line = line.trimmed();
        return lines.join(QLatin1String("\r\n")).trimmed();
    }

private:
    QString FText;
    bool FPendingSpace = false;
};

}   // namespace

QString ExtractHtmlBlock(const QString& pageText, const QString& block)
{
    const qsizetype eq = block.indexOf(QLatin1Char('='));
    if (eq < 0)
        return QString();
    const QString name = block.left(eq).trimmed().toLower();
    const char* attribute = nullptr;
    if (name == QLatin1String("class"))
        attribute = "class";
    else if (name == QLatin1String("id"))
        attribute = "id";
    else
        return QString();
    const QString wanted = block.mid(eq + 1).toLower();

    const QByteArray utf8 = pageText.toUtf8();
    // The parser frees its tree recursively, as deep as the page nests: a page with more tags than any real
    // one could exhaust the stack, and is refused.
    if (utf8.count('<') > kMaxHtmlTags)
        return QString();
    // Parse errors are of no use here, and each one records the open elements: a page of deeply nested
    // elements would cost memory growing with the square of its size.
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size()));
    if (!output)
        return QString();
    QString result;
    if (const GumboNode* div = FindDiv(output->document, attribute, wanted)) {
        TTextWriter writer;
        for (unsigned i = 0; i < div->v.element.children.length; ++i)
            writer.Walk(static_cast<const GumboNode*>(div->v.element.children.data[i]));
        result = writer.Result();
    }
    gumbo_destroy_output(&options, output);
    return result;
}
