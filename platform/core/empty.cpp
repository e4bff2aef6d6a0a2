// Keeps a library without sources of its own buildable.
namespace plat {
int EmptyTranslationUnit();
}
