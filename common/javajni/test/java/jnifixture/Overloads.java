package jnifixture;

public class Overloads {
  public String label = "default";

  public Overloads() {}
  public Overloads(String label) { this.label = label; }
  public Overloads(int count) { this.label = "count " + count; }

  public String pick(Object o) { return "object"; }
  public String pick(String s) { return "string"; }
  public String pick(int i) { return "int"; }
  public String pick(Integer i) { return "integer"; }
  public String pick(String s, int i) { return "string and int"; }
}
